import { describe, expect, it } from 'vitest';
import { emitAgentDataMutation, onAgentDataMutation } from './agentData';

describe('agent data bus', () => {
  it('dispatches the mutation, then the change, once each and synchronously', () => {
    const seen: string[] = [];
    const onChanged = () => seen.push('changed');
    window.addEventListener('agent-data-changed', onChanged);
    const stop = onAgentDataMutation((mutation) =>
      seen.push(`${mutation.kind}:${mutation.chatId}`),
    );
    emitAgentDataMutation({ kind: 'rulesChanged', chatId: 'c1' });
    expect(seen).toEqual(['rulesChanged:c1', 'changed']);
    stop();
    emitAgentDataMutation({ kind: 'activityChanged' });
    expect(seen).toEqual(['rulesChanged:c1', 'changed', 'changed']);
    window.removeEventListener('agent-data-changed', onChanged);
  });
});

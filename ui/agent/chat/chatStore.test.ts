import { describe, expect, it, vi } from 'vitest';
import { fake } from '../../test/fake';
import { createChatStore } from './chatStore';

describe('the chat store without React', () => {
  it('tells its subscribers of changes only, and a send uses the mode chosen just before it', async () => {
    const store = createChatStore('a');
    await store.actions.refreshChats();
    const heard = vi.fn();
    store.subscribe(heard);
    store.actions.clearError();
    store.actions.setApprovalMode('auto');
    store.actions.setActiveChatId(null);
    expect(heard).not.toHaveBeenCalled();

    store.actions.setApprovalMode('approve');
    expect(heard).toHaveBeenCalledTimes(1);
    fake().reply('run_agent_turn', (args: { chatId: string }) => ({
      chatId: args.chatId,
      userMessage: null,
      assistantMessage: null,
    }));
    await store.actions.sendMessage('hi');
    const turn = fake().calls.find((call) => call.cmd === 'run_agent_turn');
    expect(turn?.args?.approvalMode).toBe('approve');
    expect(store.getState().activeChatId).toBe(turn?.args?.chatId);
  });

  it('loads the chat it switches to during the switch, and a second switch to it loads nothing', async () => {
    const store = createChatStore('a');
    const first = await store.actions.createChat('One');
    await store.actions.createChat('Two');
    const loads = () =>
      fake()
        .calls.filter((call) => call.cmd === 'list_message')
        .map((call) => call.args?.chatId);
    const before = loads().length;
    store.actions.setActiveChatId(first.id);
    expect(store.getState()).toMatchObject({ activeChatId: first.id, loadingMessages: true });
    expect(loads().slice(before)).toEqual([first.id]);
    store.actions.setActiveChatId(first.id);
    expect(loads().slice(before)).toEqual([first.id]);
  });
});

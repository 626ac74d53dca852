import { describe, expect, it, onTestFinished, vi } from 'vitest';
import {
  agentRecordsChanged,
  attachAgentConfig,
  attachAgentHome,
  attachMailbox,
  toolCallFinished,
} from './storeFlows';

// Every end of both accounts writes what it heard into one log, in the order heard.
function attachAll(...accounts: string[]): string[] {
  const log: string[] = [];
  for (const account of accounts) {
    onTestFinished(
      attachMailbox(account, (m) => log.push(`${account} mailbox ${m.kind} ${m.threadId}`)),
    );
    onTestFinished(
      attachAgentHome(account, (c) => log.push(`${account} home ${c.kind} ${c.chatId ?? '-'}`)),
    );
    onTestFinished(attachAgentConfig(account, () => log.push(`${account} config`)));
  }
  return log;
}

describe('agent records changed', () => {
  it('reaches the home, then the configuration, once each and synchronously', () => {
    const seen: string[] = [];
    onTestFinished(attachAgentConfig('a', () => seen.push('changed')));
    const stop = attachAgentHome('a', (change) => seen.push(`${change.kind}:${change.chatId}`));
    agentRecordsChanged('a', { kind: 'rulesChanged', chatId: 'c1' });
    expect(seen).toEqual(['rulesChanged:c1', 'changed']);
    stop();
    agentRecordsChanged('a', { kind: 'activityChanged' });
    expect(seen).toEqual(['rulesChanged:c1', 'changed', 'changed']);
  });

  it("reaches only the account's own ends", () => {
    const log = attachAll('a', 'b');
    agentRecordsChanged('b', { kind: 'actionItemsChanged' });
    expect(log).toEqual(['b home actionItemsChanged -', 'b config']);
  });

  it('a function attached twice stays attached until both are detached', () => {
    const heard = vi.fn();
    const first = attachAgentConfig('a', heard);
    onTestFinished(attachAgentConfig('a', heard));
    first();
    agentRecordsChanged('a', { kind: 'rulesChanged' });
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('an end that detaches another during a flow still lets it hear that flow', () => {
    const log: string[] = [];
    let stopSecond = () => {};
    onTestFinished(
      attachAgentHome('a', () => {
        log.push('first');
        stopSecond();
      }),
    );
    stopSecond = attachAgentHome('a', () => log.push('second'));
    agentRecordsChanged('a', { kind: 'rulesChanged' });
    agentRecordsChanged('a', { kind: 'rulesChanged' });
    expect(log).toEqual(['first', 'second', 'first']);
  });

  it("reaches an end attached after the account's last one left, whatever the old handles do", () => {
    const old = attachAgentHome('a', () => {});
    const oldConfig = attachAgentConfig('a', () => {});
    old();
    oldConfig();
    const heard = vi.fn();
    onTestFinished(attachAgentHome('a', heard));
    // Detaching again what already left must not take the new end's entry with it.
    old();
    oldConfig();
    agentRecordsChanged('a', { kind: 'rulesChanged' });
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

describe('a finished tool call', () => {
  it.each([
    [
      'an archive tells the mailbox before the records',
      { tool: 'gmail_archive_thread', arguments: { threadId: 't1' }, success: true },
      ['a mailbox archiveThread t1', 'a home activityChanged c1', 'a config'],
    ],
    [
      'a failed archive changes only the activity',
      { tool: 'gmail_archive_thread', arguments: { threadId: 't1' }, success: false },
      ['a home activityChanged c1', 'a config'],
    ],
    [
      'a rule change adds its own records after the activity',
      { tool: 'create_rule', arguments: {}, success: true },
      ['a home activityChanged c1', 'a config', 'a home rulesChanged c1', 'a config'],
    ],
    [
      'a failed rule change leaves the rules',
      { tool: 'create_rule', arguments: {}, success: false },
      ['a home activityChanged c1', 'a config'],
    ],
    [
      'a tool unknown to the page changes the activity',
      { tool: 'toString', arguments: { threadId: 't1' }, success: true },
      ['a home activityChanged c1', 'a config'],
    ],
  ])('%s', (_, call, expected) => {
    const log = attachAll('a', 'b');
    toolCallFinished('a', { ...call, chatId: 'c1' });
    expect(log).toEqual(expected);
  });

  it('stops reaching a mailbox once it is detached', () => {
    const heard = vi.fn();
    const stop = attachMailbox('a', heard);
    const trash = { tool: 'gmail_trash_thread', success: true, chatId: 'c1' };
    toolCallFinished('a', { ...trash, arguments: { threadId: 'x' } });
    expect(heard).toHaveBeenCalledWith({ kind: 'trashThread', threadId: 'x' });
    stop();
    toolCallFinished('a', { ...trash, arguments: { threadId: 'y' } });
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

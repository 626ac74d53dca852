import { describe, expect, it } from 'vitest';
import { mailboxMutationForTool } from './toolMutation';

describe('mailboxMutationForTool', () => {
  it.each([
    ['gmail_archive_thread', { threadId: 't1' }, true, { kind: 'archiveThread', threadId: 't1' }],
    ['gmail_trash_thread', { threadId: 't1' }, true, { kind: 'trashThread', threadId: 't1' }],
    [
      'gmail_mark_thread_read',
      { threadId: 't1' },
      true,
      { kind: 'markThreadRead', threadId: 't1' },
    ],
    ['gmail_archive_thread', { threadId: 't1' }, false, null],
    ['gmail_archive_thread', {}, true, null],
    ['gmail_archive_thread', { threadId: '' }, true, null],
    ['gmail_archive_thread', { threadId: 7 }, true, null],
    ['gmail_archive_thread', null, true, null],
    ['gmail_archive_thread', 't1', true, null],
    ['gmail_send_message', { threadId: 't1' }, true, null],
    ['toString', { threadId: 't1' }, true, null],
  ])('%s %j success=%s', (tool, args, success, expected) => {
    expect(mailboxMutationForTool(tool, args, success)).toEqual(expected);
  });
});

// The one path of a change to a thread's rows, the user's and the agent's tool's alike. The thread
// is read afresh by the next refresh; a removal keeps it off every list (hides.ts), drops its whole
// thread and lowers the inbox count. The user changes the list shown; an agent's tool changes the
// thread in every list that holds it, and asks for a refresh. What a user's change tells Gmail and
// what a refusal puts back: userChanges.ts.
import type { ThreadSummary } from '../model/types';
import type { MailboxCore } from './core';
import type { Hides } from './hides';
import type { InboxCount } from './inboxCount';
import type { LabelLists } from './labelLists';
import type { Refresh } from './refresh';
import type { Rows } from './rows';
import type { ThreadCache } from './threadCache';
import type { MailboxMutation } from './toolMutation';

export type RowEdit = (row: ThreadSummary) => ThreadSummary;

export interface ThreadChange {
  threadId: string;
  by: 'user' | 'agent';
  edit: 'remove' | RowEdit;
}

export interface Changes {
  // True when the inbox count went down for it.
  apply(change: ThreadChange): boolean;
}

export const markRead: RowEdit = (row) => (row.unread ? { ...row, unread: false } : row);

const editIn = (list: ThreadSummary[], threadId: string, edit: RowEdit) =>
  list.map((row) => (row.id === threadId ? edit(row) : row));

export function createChanges(
  core: MailboxCore,
  parts: {
    hides: Hides;
    lists: LabelLists;
    rows: Rows;
    cache: ThreadCache;
    inboxCount: InboxCount;
    refresh: Refresh;
  },
): Changes {
  const { hides, lists, rows, cache, inboxCount, refresh } = parts;
  const { get } = core;

  // The user removes from the list shown, and from the inbox count only there.
  const removeByUser = (threadId: string) => {
    const lowered = get().activeLabel === 'INBOX' && inboxCount.lower();
    hides.holdForUser(threadId);
    lists.setShown(get().threads.filter((row) => row.id !== threadId));
    return lowered;
  };
  const removeByAgent = (threadId: string) => {
    const lowered = hides.holdForAgent(threadId, refresh.schedule) && inboxCount.lower();
    const without = (list: ThreadSummary[]) =>
      list.some((row) => row.id === threadId) ? list.filter((row) => row.id !== threadId) : list;
    lists.editEvery(without);
    if (get().threads.some((row) => row.id === threadId)) lists.setShown(without(get().threads));
    return lowered;
  };
  const editByUser = (threadId: string, edit: RowEdit) => {
    const threads = get().threads;
    lists.setShown(
      threads.some((row) => row.id === threadId) ? editIn(threads, threadId, edit) : threads,
    );
  };
  // A list the edit leaves as it was keeps its identity.
  const editByAgent = (threadId: string, edit: RowEdit) => {
    const edited = (list: ThreadSummary[]) =>
      list.some((row) => row.id === threadId && edit(row) !== row)
        ? editIn(list, threadId, edit)
        : list;
    lists.editEvery(edited);
    const threads = edited(get().threads);
    if (threads !== get().threads) lists.setShown(threads);
  };

  return {
    apply: ({ threadId, by, edit }) => {
      rows.readAgain(threadId);
      let lowered = false;
      if (edit === 'remove') {
        lowered = by === 'user' ? removeByUser(threadId) : removeByAgent(threadId);
        cache.drop(threadId);
      } else if (by === 'user') editByUser(threadId, edit);
      else editByAgent(threadId, edit);
      if (by === 'agent') refresh.schedule();
      return lowered;
    },
  };
}

// What each mailbox effect of an agent's tool does to the list: a new effect fails the type check
// here rather than falling into another's handling.
export function agentEffects(changes: Changes) {
  const remove = (threadId: string) =>
    void changes.apply({ threadId, by: 'agent', edit: 'remove' });
  return {
    archiveThread: remove,
    trashThread: remove,
    markThreadRead: (threadId: string) =>
      void changes.apply({ threadId, by: 'agent', edit: markRead }),
  } satisfies Record<MailboxMutation['kind'], (threadId: string) => void>;
}

// The last list of each label the mailbox loaded; the active label's is the list shown, kept the
// same as the state's `threads` by whoever changes it.
import { mergeKnownThreads } from '../model/summary';
import type { ThreadSummary } from '../model/types';
import type { MailboxCore } from './core';
import type { MailboxState } from './types';

export interface LabelLists {
  get(labelId: string): ThreadSummary[] | undefined;
  set(labelId: string, list: ThreadSummary[]): void;
  delete(labelId: string): void;
  // A label's list as loaded: kept, its rows known, and shown if its label is.
  show(labelId: string, list: ThreadSummary[]): void;
  // The list shown replaced, and the active label's with it.
  setShown(threads: ThreadSummary[]): void;
  // Each list replaced by what `edit` makes of it.
  editEvery(edit: (list: ThreadSummary[]) => ThreadSummary[]): void;
}

export function createLabelLists(core: MailboxCore): LabelLists {
  const lists = new Map<string, ThreadSummary[]>();
  return {
    get: (labelId) => lists.get(labelId),
    set: (labelId, list) => void lists.set(labelId, list),
    delete: (labelId) => void lists.delete(labelId),
    show: (labelId, list) => {
      lists.set(labelId, list);
      const change: Partial<MailboxState> = {
        knownThreads: mergeKnownThreads(core.get().knownThreads, list),
      };
      if (core.get().activeLabel === labelId) change.threads = list;
      core.set(change);
    },
    setShown: (threads) => {
      lists.set(core.get().activeLabel, threads);
      core.set({ threads });
    },
    editEvery: (edit) => {
      for (const [labelId, list] of lists) lists.set(labelId, edit(list));
    },
  };
}

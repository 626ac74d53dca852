// The inbox count: Gmail's, lowered at once for a thread that leaves the inbox and put back for a
// change Gmail refused, unless Gmail gave the count since.
import { background, type GmailCalls } from './calls';
import type { MailboxCore } from './core';

export interface InboxCount {
  load(): Promise<void>;
  // True when the count was lowered.
  lower(): boolean;
  // How many times Gmail gave the count: a count lowered for a change before the last of them is
  // Gmail's own again, and a refused change has nothing to give back.
  loads(): number;
}

export function createInboxCount(core: MailboxCore, { guarded }: GmailCalls): InboxCount {
  let loads = 0;
  return {
    load: () =>
      background(
        'inbox count',
        guarded((client) => client.getLabel('INBOX')).then((inbox) => {
          loads += 1;
          core.set({ inboxCount: inbox.threadsTotal ?? inbox.messagesTotal ?? null });
        }),
      ),
    lower: () => {
      const count = core.get().inboxCount;
      if (count === null || count === 0) return false;
      core.set({ inboxCount: count - 1 });
      return true;
    },
    loads: () => loads,
  };
}

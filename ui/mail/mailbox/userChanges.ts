// The user's changes to threads: each shows at once through the change path (changes.ts) and Gmail
// is told afterwards. A change Gmail refuses is said, naming the thread as the user saw it, with
// Retry; a removal it refused puts the row back (putBack.ts).
import type { GmailClient } from '../gmail/client';
import { gmailFailure } from '../gmail/failure';
import { background, type GmailCalls } from './calls';
import { markRead, type Changes } from './changes';
import type { MailboxCore } from './core';
import type { Hides } from './hides';
import type { InboxCount } from './inboxCount';
import type { LabelLists } from './labelLists';
import { removeForUser } from './putBack';
import type { Refresh } from './refresh';
import type { MailboxOperations } from './types';

// An archive takes a thread out of the Inbox alone: any other list shows a label the thread
// keeps, so its row stays there.
export const archiveRemovesRow = (labelId: string): boolean => labelId === 'INBOX';

const archiving = (quoted: string) => `archive ${quoted}`;

type UserChanges = Pick<
  MailboxOperations,
  'archiveThread' | 'trashThread' | 'remindThread' | 'markAsRead' | 'toggleStar'
>;

export function createUserChanges(
  core: MailboxCore,
  calls: GmailCalls,
  parts: {
    changes: Changes;
    hides: Hides;
    lists: LabelLists;
    inboxCount: InboxCount;
    refresh: Refresh;
  },
): UserChanges {
  const { get, deps } = core;
  const { guarded } = calls;
  const { changes, hides, lists, inboxCount, refresh } = parts;

  const removeOptimistically = (threadId: string) =>
    removeForUser(core, { changes, hides, lists, inboxCount }, threadId);
  const subjectOf = (threadId: string) =>
    (
      get().threads.find((row) => row.id === threadId) ??
      get().knownThreads.find((row) => row.id === threadId)
    )?.subject ?? '';
  const refused = (
    action: (quoted: string) => string,
    subject: string,
    reason: unknown,
    retry: () => void,
  ) => {
    const text = `Couldn't ${action(`"${subject || '(no subject)'}"`)}`;
    console.error(`[mailbox] ${text}:`, reason);
    if (!core.disposed && !calls.loggedOut())
      deps.notify(`${text}: ${gmailFailure(reason).words}`, retry);
  };
  const removeWith = (
    action: (quoted: string) => string,
    threadId: string,
    change: (client: GmailClient) => Promise<void>,
    retry: () => void,
  ) => {
    const subject = subjectOf(threadId);
    const putBack = removeOptimistically(threadId);
    guarded(change).then(
      () => hides.userChangeEnded(threadId, true),
      (reason: unknown) => {
        hides.userChangeEnded(threadId, false);
        putBack();
        refused(action, subject, reason, retry);
        refresh.schedule();
      },
    );
    refresh.schedule();
  };

  // The reminder is stored first: an archived thread without one would be lost from view. If the
  // archive then fails, the reminder goes again.
  const remindThread = async (threadId: string, wakeAtMs: number, subject: string) => {
    const putBack = removeOptimistically(threadId);
    refresh.schedule();
    const failed = (reason: unknown): never => {
      hides.userChangeEnded(threadId, false);
      putBack();
      refresh.schedule();
      throw reason;
    };
    try {
      await deps.setReminder(deps.accountId, threadId, wakeAtMs, subject);
    } catch (reason) {
      failed(reason);
    }
    try {
      await guarded((client) => client.archiveThread(threadId));
    } catch (reason) {
      background('remove reminder', deps.removeReminder(threadId));
      failed(reason);
    }
    hides.userChangeEnded(threadId, true);
  };

  const markAsRead = (threadId: string) => {
    const subject = subjectOf(threadId);
    changes.apply({ threadId, by: 'user', edit: markRead });
    // The row shows read until the next refresh brings what Gmail holds.
    guarded((client) => client.markAsRead(threadId)).catch((reason: unknown) =>
      refused(
        (quoted) => `mark ${quoted} as read`,
        subject,
        reason,
        () => markAsRead(threadId),
      ),
    );
  };

  // A retry asks for the same flag again, whatever the row shows meanwhile.
  const setStarred = (threadId: string, starred: boolean, subject: string) => {
    changes.apply({
      threadId,
      by: 'user',
      edit: (row) => (row.starred === starred ? row : { ...row, starred }),
    });
    guarded((client) =>
      starred ? client.starThread(threadId) : client.unstarThread(threadId),
    ).catch((reason: unknown) =>
      refused(
        (quoted) => `${starred ? 'star' : 'unstar'} ${quoted}`,
        subject,
        reason,
        () => setStarred(threadId, starred, subject),
      ),
    );
  };

  // The row stays as it is; the next refresh brings what Gmail holds.
  const archiveInPlace = (threadId: string) => {
    const subject = subjectOf(threadId);
    const retry = () => userChanges.archiveThread(threadId);
    guarded((client) => client.archiveThread(threadId)).catch((reason: unknown) =>
      refused(archiving, subject, reason, retry),
    );
    refresh.schedule();
  };

  const userChanges: UserChanges = {
    archiveThread: (id) => {
      if (!archiveRemovesRow(get().activeLabel)) return archiveInPlace(id);
      removeWith(
        archiving,
        id,
        (client) => client.archiveThread(id),
        () => userChanges.archiveThread(id),
      );
    },
    trashThread: (id) =>
      removeWith(
        (quoted) => `move ${quoted} to the trash`,
        id,
        (client) => client.trashThread(id),
        () => userChanges.trashThread(id),
      ),
    remindThread,
    markAsRead,
    toggleStar: (threadId) => {
      const row = get().threads.find((r) => r.id === threadId);
      if (row) setStarred(threadId, !row.starred, row.subject);
    },
  };
  return userChanges;
}

// What the mailbox of one account shows, what its views may ask of it, and what it is handed.
import type { StoreApi } from 'zustand/vanilla';
import type { listen } from '../../shell/events';
import type { Notify } from '../../shell/notices';
import type { GmailClient, GmailLabel, UserProfile } from '../gmail/client';
import type { OutgoingMessage } from '../gmail/outgoing';
import type { SendOnceOptions } from '../gmail/sendOnce';
import type { GmailThread, ThreadSummary } from '../model/types';
import type { MailboxMutation } from './toolMutation';

export interface MailboxState {
  threads: ThreadSummary[];
  knownThreads: ThreadSummary[];
  labels: GmailLabel[];
  profile: UserProfile | null;
  activeLabel: string;
  loading: boolean;
  loadingMore: boolean;
  error: string | null;
  inboxCount: number | null;
  // The last call for a token failed because the keyring could not be read; the next that gets
  // one clears it.
  keyringUnavailable: boolean;
  // While Gmail cannot be reached or refuses the mailbox's requests: the quiet line that says so.
  trouble: string | null;
}

export interface MailboxOperations {
  setActiveLabel(labelId: string): void;
  fetchThreads(): Promise<void>;
  fetchMore(): Promise<void>;
  archiveThread(threadId: string): void;
  trashThread(threadId: string): void;
  // Resolves once the reminder is stored and the thread archived; rejects with the reason either
  // failed, the thread back in its list.
  remindThread(threadId: string, wakeAtMs: number, subject: string): Promise<void>;
  markAsRead(threadId: string): void;
  toggleStar(threadId: string): void;
  // Each sends the message at most once (sendOnce.ts): `options` carry an earlier attempt that
  // may have gone through, and hear when this one turns unclear.
  sendMessage(message: OutgoingMessage, options?: SendOnceOptions): Promise<void>;
  sendReply(threadId: string, message: OutgoingMessage, options?: SendOnceOptions): Promise<void>;
  sendForward(message: OutgoingMessage, options?: SendOnceOptions): Promise<void>;
  // Whether a message an attempt begun at `since` may have sent is in Sent, looked for over the
  // rest of the window such an attempt may still turn up in.
  lookForEarlierSend(messageId: string, since: number): Promise<boolean>;
  saveDraft: GmailClient['saveDraft'];
  listDrafts: GmailClient['listDrafts'];
  updateDraft: GmailClient['updateDraft'];
  deleteDraft: GmailClient['deleteDraft'];
  renameLabel(labelId: string, name: string): Promise<GmailLabel>;
  deleteLabel(labelId: string): Promise<void>;
  getThread(threadId: string, force?: boolean): Promise<GmailThread>;
  getCachedThread(threadId: string): GmailThread | undefined;
  findLatestThreadFromSender(email: string): Promise<GmailThread | null>;
  prefetchThread(threadId: string): void;
  downloadAttachment(messageId: string, attachmentId: string): Promise<string>;
}

export type Mailbox = MailboxState & MailboxOperations;

export type Visibility = 'visible' | 'hidden';

export interface VisibilitySource {
  get(): Visibility;
  subscribe(onChange: () => void): () => void;
}

export interface MailboxDeps {
  accountId: string;
  // A client whose every request asks the core for a current token.
  createClient: () => GmailClient;
  setReminder: (
    accountId: string,
    threadId: string,
    wakeAtMs: number,
    subject: string,
  ) => Promise<void>;
  removeReminder: (threadId: string) => Promise<void>;
  startReminderChecker: () => Promise<void>;
  listen: typeof listen;
  onMailboxMutation: (handler: (mutation: MailboxMutation) => void) => () => void;
  visibility: VisibilitySource;
  // Calls back when the platform says the network is back.
  onOnline?: (handler: () => void) => () => void;
  // Tells the user of what did not happen: a change Gmail refused (the row is back in the list),
  // reminders a damaged file lost.
  notify: Notify;
  // The poll's period while the page shows, when not the usual (test-hook builds shorten it).
  visiblePollMs?: number;
  // Bound to this account: signs it out, called once with the token failure that ended the
  // account's authorisation.
  onLogout: (reason: unknown) => void;
}

export type MailboxStore = Pick<StoreApi<MailboxState>, 'getState' | 'subscribe'> & {
  operations: MailboxOperations;
  // Asks for the first page of the list ahead of start, which then does not ask for it again.
  loadFirstPage(): void;
  // Loads the mailbox and starts polling and the subscriptions; dispose ends them all.
  start(): void;
  dispose(): void;
};

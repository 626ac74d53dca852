// The mailbox of one account as far as the frame needs it: the first page of the active label,
// every row seen, the labels, the inbox count, the profile, a cache of whole threads and the
// operations of the frame's views. Changes show at once; Gmail is told afterwards.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { isAuthorisationGone } from '../../shell/accounts';
import { messageOf } from '../../shell/bridge';
import { accountGmailClient } from '../gmail/accountClient';
import type { GmailClient, GmailLabel, UserProfile } from '../gmail/client';
import { mergeKnownThreads, threadSummary } from '../model/summary';
import type { GmailThread, ThreadSummary } from '../model/types';

export interface Mailbox {
  threads: ThreadSummary[];
  knownThreads: ThreadSummary[];
  labels: GmailLabel[];
  profile: UserProfile | null;
  activeLabel: string;
  setActiveLabel(labelId: string): void;
  loading: boolean;
  error: string | null;
  inboxCount: number | null;
  fetchThreads(): Promise<void>;
  archiveThread(threadId: string): void;
  trashThread(threadId: string): void;
  markAsRead(threadId: string): void;
  toggleStar(threadId: string): void;
  // `force` passes the cache by (after a reply, the thread has a new message).
  getThread(threadId: string, force?: boolean): Promise<GmailThread>;
  getCachedThread(threadId: string): GmailThread | undefined;
  findLatestThreadFromSender(email: string): Promise<GmailThread | null>;
  // An attachment's bytes as standard base64.
  downloadAttachment(messageId: string, attachmentId: string): Promise<string>;
  sendMessage(
    to: string,
    subject: string,
    html: string,
    text: string,
    cc?: string,
    bcc?: string,
  ): Promise<void>;
  saveDraft: GmailClient['saveDraft'];
  listDrafts: GmailClient['listDrafts'];
  updateDraft: GmailClient['updateDraft'];
  deleteDraft: GmailClient['deleteDraft'];
  renameLabel(labelId: string, name: string): Promise<void>;
  deleteLabel(labelId: string): Promise<void>;
}

// The rows of one page, in the list's order; threads the batch could not read are left out.
async function loadPage(client: GmailClient, labelId: string): Promise<ThreadSummary[]> {
  const page = await client.listThreads(labelId);
  const listed = page.threads ?? [];
  const threads = await client.batchGetThreadMetadata(listed.map((entry) => entry.id));
  return listed.flatMap((entry) => {
    const thread = threads.get(entry.id);
    const row = thread ? threadSummary(thread, entry.snippet) : null;
    return row ? [row] : [];
  });
}

export function useMailbox(accountId: string, onLogout: () => void): Mailbox {
  const onLogoutRef = useRef(onLogout);
  onLogoutRef.current = onLogout;
  const client = useMemo(() => accountGmailClient(accountId), [accountId]);
  const [threads, setThreads] = useState<ThreadSummary[]>([]);
  const [knownThreads, setKnownThreads] = useState<ThreadSummary[]>([]);
  const [labels, setLabels] = useState<GmailLabel[]>([]);
  const [profile, setProfile] = useState<UserProfile | null>(null);
  const [activeLabel, setActiveLabelState] = useState('INBOX');
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [inboxCount, setInboxCount] = useState<number | null>(null);
  const cache = useRef(new Map<string, GmailThread>());
  const activeRef = useRef(activeLabel);
  activeRef.current = activeLabel;

  // A token the core can no longer give signs the account out; the failure still travels on.
  const checked = useCallback(<T>(work: Promise<T>): Promise<T> => {
    return work.catch((reason: unknown) => {
      if (isAuthorisationGone(reason)) onLogoutRef.current();
      throw reason;
    });
  }, []);

  const fetchThreads = useCallback(async () => {
    const labelId = activeRef.current;
    try {
      const rows = await checked(loadPage(client, labelId));
      if (activeRef.current !== labelId) return;
      setThreads(rows);
      setKnownThreads((known) => mergeKnownThreads(known, rows));
      setError(null);
    } catch (reason) {
      if (activeRef.current === labelId) setError(messageOf(reason));
    } finally {
      if (activeRef.current === labelId) setLoading(false);
    }
  }, [client, checked]);

  useEffect(() => {
    setLoading(true);
    void fetchThreads();
  }, [activeLabel, fetchThreads]);

  useEffect(() => {
    const logged = (what: string) => (reason: unknown) => console.error(`${what}:`, reason);
    checked(client.listLabels()).then(setLabels, logged('labels'));
    checked(client.getUserProfile()).then(setProfile, logged('profile'));
    checked(client.getLabel('INBOX')).then(
      (inbox) => setInboxCount(inbox.threadsTotal ?? inbox.messagesTotal ?? null),
      logged('inbox count'),
    );
  }, [client, checked]);

  const setActiveLabel = useCallback((labelId: string) => setActiveLabelState(labelId), []);

  const changeRow = useCallback((threadId: string, change: Partial<ThreadSummary> | null) => {
    setThreads((rows) =>
      change === null
        ? rows.filter((row) => row.id !== threadId)
        : rows.map((row) => (row.id === threadId ? { ...row, ...change } : row)),
    );
  }, []);

  const logged = (what: string) => (work: Promise<unknown>) =>
    void checked(work).catch((reason: unknown) => console.error(`${what}:`, reason));

  const getThread = useCallback(
    async (threadId: string, force = false) => {
      const cached = force ? undefined : cache.current.get(threadId);
      if (cached) return cached;
      const thread = await checked(client.getThread(threadId));
      cache.current.set(threadId, thread);
      return thread;
    },
    [client, checked],
  );

  return {
    threads,
    knownThreads,
    labels,
    profile,
    activeLabel,
    setActiveLabel,
    loading,
    error,
    inboxCount,
    fetchThreads,
    archiveThread: (id) => {
      changeRow(id, null);
      logged('archive')(client.archiveThread(id));
    },
    trashThread: (id) => {
      changeRow(id, null);
      logged('trash')(client.trashThread(id));
    },
    markAsRead: (id) => {
      changeRow(id, { unread: false });
      logged('mark read')(client.markAsRead(id));
    },
    toggleStar: (id) => {
      const starred = threads.find((row) => row.id === id)?.starred ?? false;
      changeRow(id, { starred: !starred });
      logged('star')(starred ? client.unstarThread(id) : client.starThread(id));
    },
    getThread,
    getCachedThread: (id) => cache.current.get(id),
    findLatestThreadFromSender: async (email) => {
      const page = await checked(client.searchThreads(`from:${email}`, 5));
      const first = page.threads?.[0];
      return first ? getThread(first.id) : null;
    },
    downloadAttachment: (messageId, attachmentId) =>
      checked(client.getAttachment(messageId, attachmentId)),
    sendMessage: (...args) => checked(client.sendMessage(...args)),
    saveDraft: (...args) => checked(client.saveDraft(...args)),
    listDrafts: () => checked(client.listDrafts()),
    updateDraft: (...args) => checked(client.updateDraft(...args)),
    deleteDraft: (id) => checked(client.deleteDraft(id)),
    renameLabel: async (labelId, name) => {
      const renamed = await checked(client.renameLabel(labelId, name));
      setLabels((list) =>
        list.map((label) => (label.id === labelId ? { ...label, ...renamed } : label)),
      );
    },
    deleteLabel: async (labelId) => {
      await checked(client.deleteLabel(labelId));
      setLabels((list) => list.filter((label) => label.id !== labelId));
      if (activeRef.current === labelId) setActiveLabelState('INBOX');
    },
  };
}

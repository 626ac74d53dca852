// A recording mailbox for frame tests: seeded rows and labels, every operation recorded in order,
// the asynchronous ones answered by a test's own function when it sets one. Mock the mailbox hook
// with it: vi.mock('../mail/mailbox/useMailbox', () => import('../test/mailbox')).
import { useState } from 'react';
import { createStore } from 'zustand/vanilla';
import type { GmailLabel } from '../mail/gmail/client';
import type { MailboxOperations, MailboxState, MailboxStore } from '../mail/mailbox/useMailbox';
import { startingState } from '../mail/mailbox/core';
import type { GmailThread, ThreadSummary } from '../mail/model/types';

type Operation = keyof MailboxOperations;

export interface MailboxSeed {
  threads?: ThreadSummary[];
  labels?: GmailLabel[];
  trouble?: string;
}

interface Recording {
  seed: MailboxSeed;
  calls: [Operation, ...unknown[]][];
  answers: Partial<Record<Operation, (...args: never[]) => unknown>>;
}

export const mailbox: Recording = { seed: {}, calls: [], answers: {} };

export function resetMailbox(seed: MailboxSeed = {}): void {
  mailbox.seed = seed;
  mailbox.calls = [];
  mailbox.answers = {};
}

export function answer<K extends Operation>(op: K, fn: (...args: never[]) => unknown): void {
  mailbox.answers[op] = fn;
}

export function callsOf(op: Operation): unknown[][] {
  return mailbox.calls.filter(([name]) => name === op).map(([, ...args]) => args);
}

export function summary(id: string, subject: string, email = `${id}@example.com`): ThreadSummary {
  return {
    id,
    subject,
    sender: { name: `Sender ${id}`, email },
    snippet: `About ${subject}`,
    date: new Date(0),
    unread: false,
    starred: false,
  };
}

function record(op: Operation, args: unknown[], fallback: unknown): unknown {
  mailbox.calls.push([op, ...args]);
  const own = mailbox.answers[op] as ((...a: unknown[]) => unknown) | undefined;
  return own ? own(...args) : fallback;
}

// A store like the real one (its state changes at once), made once per mount of the frame.
export function useMailboxStore(): MailboxStore {
  const [store] = useState(recordingMailbox);
  return store;
}

function recordingMailbox(): MailboxStore {
  const threads = mailbox.seed.threads ?? [];
  const store = createStore<MailboxState>(() => ({
    ...startingState,
    threads,
    knownThreads: threads,
    labels: mailbox.seed.labels ?? [],
    trouble: mailbox.seed.trouble ?? null,
    loading: false,
  }));
  const set = (change: (state: MailboxState) => Partial<MailboxState>) =>
    store.setState((state) => change(state));
  const drop = (id: string) =>
    set(({ threads: rows }) => {
      const kept = rows.filter((row) => row.id !== id);
      return { threads: kept, knownThreads: kept };
    });
  const thread = (id: string): GmailThread => ({ id, messages: [] });
  const operations: MailboxOperations = {
    setActiveLabel: (id) => {
      record('setActiveLabel', [id], undefined);
      set(() => ({ activeLabel: id }));
    },
    fetchThreads: async () => void record('fetchThreads', [], undefined),
    fetchMore: async () => void record('fetchMore', [], undefined),
    archiveThread: (id) => {
      record('archiveThread', [id], undefined);
      drop(id);
    },
    trashThread: (id) => {
      record('trashThread', [id], undefined);
      drop(id);
    },
    remindThread: async (id, wakeAtMs, subject) => {
      drop(id);
      await record('remindThread', [id, wakeAtMs, subject], undefined);
    },
    markAsRead: (id) => void record('markAsRead', [id], undefined),
    toggleStar: (id) => void record('toggleStar', [id], undefined),
    getThread: async (id) => (await record('getThread', [id], thread(id))) as GmailThread,
    getCachedThread: () => undefined,
    prefetchThread: (id) => void record('prefetchThread', [id], undefined),
    downloadAttachment: async (...args) => (await record('downloadAttachment', args, '')) as string,
    sendReply: async (...args) => void (await record('sendReply', args, undefined)),
    sendForward: async (...args) => void (await record('sendForward', args, undefined)),
    findLatestThreadFromSender: async () => null,
    sendMessage: async (...args) => void (await record('sendMessage', args, undefined)),
    lookForEarlierSend: async (...args) =>
      (await record('lookForEarlierSend', args, false)) as boolean,
    saveDraft: async (...args) => (await record('saveDraft', args, 'r1')) as string,
    listDrafts: async () => (await record('listDrafts', [], new Map())) as Map<string, string>,
    updateDraft: async (...args) => (await record('updateDraft', args, args[0])) as string,
    deleteDraft: async (id) => void (await record('deleteDraft', [id], undefined)),
    renameLabel: async (id, name) => {
      await record('renameLabel', [id, name], undefined);
      set(({ labels }) => ({
        labels: labels.map((label) => (label.id === id ? { ...label, name } : label)),
      }));
      return { id, name, type: 'user' };
    },
    deleteLabel: async (id) => {
      await record('deleteLabel', [id], undefined);
      set(({ labels, activeLabel }) => ({
        labels: labels.filter((label) => label.id !== id),
        activeLabel: activeLabel === id ? 'INBOX' : activeLabel,
      }));
    },
  };
  return {
    getState: store.getState,
    subscribe: store.subscribe,
    operations,
    loadFirstPage: () => {},
    start: () => {},
    dispose: () => {},
  };
}

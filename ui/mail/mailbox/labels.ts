// The account's labels: loaded with the list, renamed and deleted by the user. A deleted label
// that was shown gives way to the inbox.
import type { GmailLabel } from '../gmail/client';
import { background, type GmailCalls } from './calls';
import type { MailboxCore } from './core';
import type { LabelLists } from './labelLists';

export interface Labels {
  load(): Promise<void>;
  renameLabel(labelId: string, name: string): Promise<GmailLabel>;
  deleteLabel(labelId: string): Promise<void>;
}

const compareText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

export function createLabels(
  core: MailboxCore,
  { guarded }: GmailCalls,
  lists: LabelLists,
  setActiveLabel: (labelId: string) => void,
): Labels {
  const { get, set } = core;
  const load = () =>
    background(
      'labels',
      guarded((client) => client.listLabels()).then((labels) => set({ labels })),
    );
  return {
    load,
    renameLabel: async (labelId, name) => {
      const renamed = await guarded((client) => client.renameLabel(labelId, name));
      const { labels } = get();
      set({
        labels: labels
          .map((label) => (label.id === renamed.id ? { ...label, ...renamed } : label))
          .sort((a, b) => compareText(a.type, b.type) || compareText(a.name, b.name)),
      });
      void load();
      return renamed;
    },
    deleteLabel: async (labelId) => {
      await guarded((client) => client.deleteLabel(labelId));
      lists.delete(labelId);
      set({ labels: get().labels.filter((label) => label.id !== labelId) });
      if (get().activeLabel === labelId) setActiveLabel('INBOX');
      void load();
    },
  };
}

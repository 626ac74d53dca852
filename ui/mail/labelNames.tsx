// Readable names of Gmail label ids, for one account's label list.
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import type { GmailLabel } from './gmail/client';
import { trimWs } from './model/text';

export interface LabelFormatter {
  formatLabelId(id: string): string;
  formatLabelIds(ids: readonly string[]): string;
  replaceLabelIds(text: string): string;
}

export const systemLabelNames: Readonly<Record<string, string>> = {
  CATEGORY_FORUMS: 'Forums',
  CATEGORY_PROMOTIONS: 'Promotions',
  CATEGORY_SOCIAL: 'Social',
  CATEGORY_UPDATES: 'Updates',
  DRAFT: 'Drafts',
  INBOX: 'Inbox',
  IMPORTANT: 'Important',
  SENT: 'Sent',
  SPAM: 'Spam',
  STARRED: 'Starred',
  TRASH: 'Trash',
  UNREAD: 'Unread',
};

// Global, so it is used only with `replace`, which starts from the beginning every time (`test` and
// `exec` would carry `lastIndex` from one call to the next).
export const labelIdPattern =
  /\b(?:Label_\d+|CATEGORY_[A-Z_]+|DRAFT|INBOX|IMPORTANT|SENT|SPAM|STARRED|TRASH|UNREAD)\b/g;

const systemName = (id: string): string | undefined =>
  Object.prototype.hasOwnProperty.call(systemLabelNames, id) ? systemLabelNames[id] : undefined;

function formatterOver(formatLabelId: (id: string) => string): LabelFormatter {
  return {
    formatLabelId,
    formatLabelIds: (ids) => ids.map(formatLabelId).join(', '),
    replaceLabelIds: (text) => text.replace(labelIdPattern, (id) => formatLabelId(id)),
  };
}

export const defaultLabelFormatter: LabelFormatter = formatterOver((id) => systemName(id) ?? id);

export function buildLabelFormatter(labels: readonly GmailLabel[]): LabelFormatter {
  const names = new Map<string, string>();
  for (const label of labels) if (label.id && label.name) names.set(label.id, label.name);
  return formatterOver((id) => {
    const trimmed = trimWs(id);
    return names.get(trimmed) ?? systemName(trimmed) ?? trimmed;
  });
}

const LabelNamesContext = createContext<LabelFormatter>(defaultLabelFormatter);

export function LabelNamesProvider({
  labels,
  children,
}: {
  labels: readonly GmailLabel[];
  children: ReactNode;
}) {
  const formatter = useMemo(() => buildLabelFormatter(labels), [labels]);
  return <LabelNamesContext.Provider value={formatter}>{children}</LabelNamesContext.Provider>;
}

export function useLabelNames(): LabelFormatter {
  return useContext(LabelNamesContext);
}

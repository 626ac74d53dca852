// The rows of the agent home, built from the agent's records: the items that need the user, the
// digest of what the agent did, grouped by what happened, and where an unsubscribe link is found.
// Pure: the clock (`now`) and the mail provider's own domain come in as arguments.
import { isValidThreadId } from '../../mail/gmail/ids';
import { trimWs } from '../../mail/model/text';
import type { GmailThread, ThreadSummary, UnsubscribeTarget } from '../../mail/model/types';
import { findThreadUnsubscribeTarget } from '../../mail/model/unsubscribe';
import { emailDomain } from '../../mail/senderHelpers';
import type { ThreadMetadata } from '../../mail/threadMetadata';
import { initialsOf } from '../../shell/initials';
import type {
  AgentActionItem,
  AgentActivity,
  AgentActivityDetails,
  AgentUnsubscribeSuggestion,
} from '../../shell/commands';
import { actionItemToolName, agentTool, homeRowTitle, suggestionsGroup } from '../../shell/agentTools';
import { abbreviateThreadId, emailOfSender, nameOfSender } from '../cards/toolDisplayModel';
import type { AgentHomeItem, AgentUpdateGroup } from '../types';

// ---- digest filters and timeframes ------------------------------------------------------------

export type ActivityFilterKey =
  'material' | 'drafts' | 'suggestions' | 'attention' | 'reads' | 'tooling' | 'runs' | 'issues';

export interface ActivityFilterOption {
  key: ActivityFilterKey;
  label: string;
  description: string;
  on: boolean;
}

export const activityFilterOptions: readonly ActivityFilterOption[] = [
  {
    key: 'material',
    label: 'Inbox changes',
    description: 'Archived, filed, read, or trashed messages.',
    on: true,
  },
  {
    key: 'drafts',
    label: 'Drafts',
    description: 'Replies or new emails prepared for review.',
    on: true,
  },
  {
    key: 'suggestions',
    label: 'Unsubscribe suggestions',
    description: 'Senders the agent thinks you may want to leave.',
    on: true,
  },
  {
    key: 'attention',
    label: 'Review items',
    description: 'Messages the agent flagged for you.',
    on: false,
  },
  {
    key: 'reads',
    label: 'Reads and searches',
    description: 'Gmail reads, searches, and label lookups.',
    on: false,
  },
  {
    key: 'tooling',
    label: 'Tool calls and approvals',
    description: 'Permission checks and internal tool activity.',
    on: false,
  },
  {
    key: 'runs',
    label: 'Agent turns',
    description: 'Started, finished, or cancelled agent runs.',
    on: false,
  },
  {
    key: 'issues',
    label: 'Issues',
    description: 'Failed, blocked, or cancelled actions.',
    on: false,
  },
];

export type ActivityFilters = Record<ActivityFilterKey, boolean>;

export const defaultActivityFilters = (): ActivityFilters =>
  Object.fromEntries(
    activityFilterOptions.map((option) => [option.key, option.on]),
  ) as ActivityFilters;

export type Timeframe = 'today' | 'week' | 'month' | 'all';

export const timeframeOptions: readonly { key: Timeframe; label: string }[] = [
  { key: 'today', label: 'Today' },
  { key: 'week', label: 'This week' },
  { key: 'month', label: 'This month' },
  { key: 'all', label: 'All time' },
];

// ---- small readers --------------------------------------------------------------------------

const textOf = (value: string | null | undefined): string =>
  typeof value === 'string' && trimWs(value) !== '' ? trimWs(value) : '';

// The first value that is a non-blank text, trimmed; empty when none is.
const firstText = (...values: (string | null | undefined)[]): string => {
  for (const value of values) {
    const text = textOf(value);
    if (text !== '') return text;
  }
  return '';
};

// Ids come from mail and model output: only a plain Gmail id names a thread.
const threadIdOf = (...values: (string | null | undefined)[]): string =>
  firstText(...values.filter((value) => isValidThreadId(value)));

// Store stamps read "…05+00:00": their order is the parsed time's, never the text's.
export function stampMs(stamp: string | null | undefined): number {
  const ms = stamp ? Date.parse(stamp) : NaN;
  return Number.isNaN(ms) ? 0 : ms;
}

export function nameAndAddress(name: string, email: string): string {
  const shownName = trimWs(name);
  const address = trimWs(email);
  if (shownName === '') return address;
  if (address === '' || shownName === address) return shownName;
  return `${shownName} <${address}>`;
}

// ---- dates ------------------------------------------------------------------------------------

const dayMs = 86_400_000;

// Whole 24-hour periods decide; a time in the future shows as a time of day.
export function formatTimestamp(stamp: string | null | undefined, now: number): string {
  const ms = stamp ? Date.parse(stamp) : NaN;
  if (Number.isNaN(ms)) return '';
  const date = new Date(ms);
  const days = Math.floor((now - ms) / dayMs);
  if (days <= 0) return date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
  if (days === 1) return 'Yesterday';
  if (days < 7) return date.toLocaleDateString(undefined, { weekday: 'short' });
  return date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

// Local midnight of the timeframe's first day. Calendar steps, not milliseconds, so a change of
// daylight saving time inside the week moves nothing.
export function timeframeStart(timeframe: string, now: number): Date {
  const start = new Date(now);
  start.setHours(0, 0, 0, 0);
  if (timeframe === 'today') return start;
  if (timeframe === 'month') {
    start.setDate(1);
    return start;
  }
  start.setDate(start.getDate() - ((start.getDay() + 6) % 7));
  return start;
}

export function inTimeframe(stamp: string | null | undefined, timeframe: string, now: number) {
  if (timeframe === 'all') return true;
  const ms = stamp ? Date.parse(stamp) : NaN;
  if (Number.isNaN(ms)) return true;
  return ms >= timeframeStart(timeframe, now).getTime();
}

// ---- what an activity entry was ----------------------------------------------------------------

const changesMailbox = (tool: string) => agentTool(tool)?.mailbox === 'changes';
// The pending suggestion stands for the call that made it.
const shownBySuggestion = (tool: string) => agentTool(tool)?.home?.filter === 'suggestions';
const toolNamePattern = /^(?:gmail|tallowmere)_\w+$/i;

// The tool the core's details name; none for a turn, a chat message, or details without one.
export function activityTool(entry: AgentActivity): string {
  return textOf(entry.metadata?.tool);
}

const issueStatuses = new Set(['blocked', 'failed', 'cancelled']);

export function activityFilterKey(entry: AgentActivity, tool: string): ActivityFilterKey {
  if (issueStatuses.has(entry.status) || entry.kind === 'error') return 'issues';
  if (entry.kind === 'permission_check') return 'tooling';
  const row = agentTool(tool);
  if (row?.home?.filter) return row.home.filter;
  if (row?.mailbox === 'changes')
    return entry.kind === 'gmail_action' && entry.status === 'succeeded' ? 'material' : 'tooling';
  if (entry.kind === 'gmail_read' || row?.mailbox === 'reads') return 'reads';
  if (entry.kind === 'agent_run') return 'runs';
  return 'tooling';
}

const statusLabels: Record<string, string> = {
  blocked: 'Blocked',
  failed: 'Failed',
  cancelled: 'Cancelled',
};

export const suggestionsAction = suggestionsGroup;

export function activityActionLabel(entry: AgentActivity, tool: string): string {
  const byStatus = statusLabels[entry.status];
  if (byStatus) return byStatus;
  const byTool = agentTool(tool)?.home?.group;
  if (byTool) return byTool;
  if (entry.kind === 'gmail_read') return 'Read';
  return entry.summary;
}

export function activitySource(tool: string, details: AgentActivityDetails | null): string {
  if (tool.startsWith('gmail_')) return 'Gmail';
  if (tool === actionItemToolName && details?.source === 'gmail') return 'Gmail';
  return 'Tallowmere';
}

export function defaultActivityTitle(tool: string): string {
  return (
    agentTool(tool)?.home?.title ??
    tool
      .split('_')
      .filter((word) => word !== '')
      .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
      .join(' ')
  );
}

// Status words and raw JSON say nothing to the user; a JSON detail of a known thread names it.
export function cleanUpdateDetail(detail: string, threadId: string): string {
  const text = trimWs(detail);
  if (text === '' || text === 'succeeded' || text === 'running') return '';
  if (text.startsWith('{') || text.startsWith('[')) {
    return threadId === '' ? '' : `Thread ${abbreviateThreadId(threadId)}`;
  }
  return text;
}

// ---- rows -------------------------------------------------------------------------------------

export interface RowContext {
  now: number;
  // The mail provider's own site, the last fallback of every row's domain.
  providerDomain: string;
  threads?: readonly ThreadSummary[];
  replaceLabelIds?: (text: string) => string;
}

const kindLabels: Record<string, string> = {
  approval: 'Approval',
  decision: 'Decision',
  follow_up: 'Follow-up',
};

export function actionItemToAttention(item: AgentActionItem, context: RowContext): AgentHomeItem {
  const details = item.metadata;
  const senderEmail = firstText(details?.senderEmail);
  return {
    id: `action-${item.id}`,
    actionItemId: item.id,
    threadId: threadIdOf(details?.threadId, item.sourceId),
    title: item.title,
    sender: firstText(details?.sender, details?.senderEmail, item.source),
    senderEmail,
    source: firstText(details?.source, item.source),
    domain: firstText(emailDomain(senderEmail), context.providerDomain),
    detail: firstText(item.subtitle, details?.snippet) || 'Needs your input',
    action: kindLabels[item.kind] ?? 'Review',
    time: formatTimestamp(item.updatedAt, context.now),
    type: 'input',
    timestamp: item.updatedAt,
  };
}

export function activityToUpdate(entry: AgentActivity, context: RowContext): AgentHomeItem {
  const replace = context.replaceLabelIds ?? ((text: string) => text);
  const details = entry.metadata;
  const display = details?.display;
  const previewText = textOf(details?.outputPreview);
  const tool = activityTool(entry);
  // The row shows the call's card as the core described it, and the thread as the page has it: of
  // the arguments the core gives only the thread the call acts on and where an item came from.
  const threadId = threadIdOf(details?.threadId);
  const row =
    threadId === '' ? undefined : context.threads?.find((thread) => thread.id === threadId);
  const rowSender = row ? nameAndAddress(row.sender.name, row.sender.email) : '';
  const sender = firstText(display?.sender, rowSender);
  const senderEmail = firstText(display?.senderEmail, emailOfSender(sender), row?.sender.email);
  const source = activitySource(tool, details);
  const defaultTitle = tool === '' || changesMailbox(tool) ? '' : defaultActivityTitle(tool);
  const title = replace(
    firstText(display?.subject, display?.primary, row?.subject, defaultTitle, entry.summary),
  );
  const detail = replace(
    firstText(display?.secondary, row?.snippet, previewText, details?.error, entry.status),
  );
  const stamp = entry.completedAt ?? entry.createdAt;
  return {
    id: `activity-${entry.id}`,
    threadId,
    title,
    sender: firstText(sender, senderEmail, source),
    senderEmail,
    source,
    domain: firstText(
      display?.domain,
      emailDomain(senderEmail),
      emailDomain(sender),
      context.providerDomain,
    ),
    detail: cleanUpdateDetail(detail, threadId),
    action: activityActionLabel(entry, tool),
    time: formatTimestamp(stamp, context.now),
    type: 'update',
    actionUrl: firstText(display?.actionUrl, display?.unsubscribeUrl),
    unsubscribeAction: firstText(display?.unsubscribeAction),
    timestamp: stamp,
  };
}

export function suggestionToUpdate(
  suggestion: AgentUnsubscribeSuggestion,
  context: RowContext,
): AgentHomeItem {
  return {
    id: `unsubscribe-${suggestion.id}`,
    unsubscribeId: suggestion.id,
    threadId: threadIdOf(suggestion.sourceThreadId),
    title: 'Suggested unsubscribe',
    sender: nameAndAddress(suggestion.senderName ?? '', suggestion.senderEmail),
    senderEmail: suggestion.senderEmail,
    source: 'Tallowmere',
    domain: firstText(
      suggestion.domain,
      emailDomain(suggestion.senderEmail),
      context.providerDomain,
    ),
    detail: firstText(suggestion.reason) || 'Recurring sender suggested for unsubscribe.',
    action: suggestionsAction,
    time: formatTimestamp(suggestion.updatedAt, context.now),
    type: 'update',
    actionUrl: suggestion.unsubscribeUrl ?? '',
    unsubscribeAction: suggestion.action,
    timestamp: suggestion.updatedAt,
  };
}

// ---- the digest ----------------------------------------------------------------------------------

export function updateKey(row: AgentHomeItem): string {
  const parts =
    row.action === suggestionsAction
      ? [row.senderEmail, row.actionUrl ?? '']
      : [row.threadId, row.title, row.actionUrl ?? ''];
  const kept = parts.filter((part) => part !== '');
  return kept.length === 0 ? row.id : [row.action, ...kept].join(':');
}

// One group per action label; rows and groups newest first (an unreadable time counts as 0).
export function groupUpdates(rows: readonly AgentHomeItem[]): AgentUpdateGroup[] {
  const seen = new Set<string>();
  const groups = new Map<string, AgentHomeItem[]>();
  for (const row of rows) {
    const key = updateKey(row);
    if (seen.has(key)) continue;
    seen.add(key);
    const items = groups.get(row.action);
    if (items) items.push(row);
    else groups.set(row.action, [row]);
  }
  const newestFirst = (a: AgentHomeItem, b: AgentHomeItem) =>
    stampMs(b.timestamp) - stampMs(a.timestamp);
  return [...groups.entries()]
    .map(([action, items]) => {
      const sorted = [...items].sort(newestFirst);
      return { action, items: sorted, time: sorted[0].time };
    })
    .sort((a, b) => newestFirst(a.items[0], b.items[0]));
}

export interface DigestInput extends RowContext {
  activity: readonly AgentActivity[];
  suggestions: readonly AgentUnsubscribeSuggestion[];
  filters: ActivityFilters;
  timeframe: string;
}

export function buildUpdateGroups(input: DigestInput): AgentUpdateGroup[] {
  const { filters, timeframe, now } = input;
  const activityRows = input.activity
    .filter((entry) => {
      if (entry.kind === 'chat_message') return false;
      const tool = activityTool(entry);
      if (shownBySuggestion(tool)) return false;
      if (!inTimeframe(entry.completedAt ?? entry.createdAt, timeframe, now)) return false;
      return filters[activityFilterKey(entry, tool)];
    })
    .map((entry) => activityToUpdate(entry, input));
  const suggestionRows = filters.suggestions
    ? input.suggestions
        .filter((suggestion) => inTimeframe(suggestion.updatedAt, timeframe, now))
        .map((suggestion) => suggestionToUpdate(suggestion, input))
    : [];
  return groupUpdates([...suggestionRows, ...activityRows]);
}

// ---- unsubscribe suggestions -----------------------------------------------------------------

// A row of the digest taken back to the suggestion it shows, for a row whose suggestion has left
// the pending list in the meantime.
export function updateToSuggestion(
  row: AgentHomeItem,
  now: number,
): AgentUnsubscribeSuggestion | null {
  if (!row.unsubscribeId || row.senderEmail === '') return null;
  const stamp = row.timestamp || new Date(now).toISOString();
  return {
    id: row.unsubscribeId,
    status: 'pending',
    senderName: nameOfSender(row.sender.replace(/"/g, '')) ?? null,
    senderEmail: row.senderEmail,
    domain: row.domain || null,
    unsubscribeUrl: row.actionUrl || null,
    action: row.unsubscribeAction === 'one_click_post' ? 'one_click_post' : 'open_url',
    reason: row.detail,
    sourceThreadId: row.threadId || null,
    createdAt: stamp,
    updatedAt: stamp,
    resolvedAt: null,
  };
}

export interface UnsubscribeLookup {
  getCachedThread: (threadId: string) => GmailThread | undefined;
  getThread: (threadId: string) => Promise<GmailThread>;
  findLatestThreadFromSender: (email: string) => Promise<GmailThread | null>;
}

export type UnsubscribeResolution =
  { ok: true; target: UnsubscribeTarget } | { ok: false; error: string };

export const suggestionNotFound = 'Unsubscribe suggestion not found.';
export const noUnsubscribeLink = 'No unsubscribe link was found for this suggestion.';

// Only a link found in a message of the sender counts. The suggestion's stored link was chosen by
// the model: following it would let a made-up suggestion send the user anywhere.
export async function resolveUnsubscribeTarget(
  suggestion: AgentUnsubscribeSuggestion | null,
  lookup: UnsubscribeLookup,
): Promise<UnsubscribeResolution> {
  if (!suggestion) return { ok: false, error: suggestionNotFound };
  const sourceId = threadIdOf(suggestion.sourceThreadId);
  if (sourceId !== '') {
    const thread =
      lookup.getCachedThread(sourceId) ?? (await lookup.getThread(sourceId).catch(() => undefined));
    const target = thread ? findThreadUnsubscribeTarget(thread, suggestion.senderEmail) : null;
    if (target) return { ok: true, target };
  }
  const latest = await lookup.findLatestThreadFromSender(suggestion.senderEmail).catch(() => null);
  const target = latest ? findThreadUnsubscribeTarget(latest, suggestion.senderEmail) : null;
  if (target) return { ok: true, target };
  return { ok: false, error: noUnsubscribeLink };
}

// Where an unsubscribe would go, shown on its row before it runs: the web host, or the domain a
// mailto link writes to. The URL parser gives an international host in its ASCII form, so a
// look-alike name reads as what it is.
export function unsubscribeLinkHost(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return '';
  }
  if (parsed.protocol !== 'mailto:') return parsed.host;
  const address = parsed.pathname;
  return address.slice(address.lastIndexOf('@') + 1).toLowerCase();
}

export function unsubscribeLinkText(found: UnsubscribeResolution): string {
  if (!found.ok) return found.error;
  return `Link: ${unsubscribeLinkHost(found.target.url)}`;
}

// ---- what the rows show ------------------------------------------------------------------------

// The row with what the page knows of its thread laid over it.
export function applyThreadMetadata(
  row: AgentHomeItem,
  metadata: ThreadMetadata | undefined,
): AgentHomeItem {
  if (!metadata) return row;
  return {
    ...row,
    sender: nameAndAddress(metadata.senderName, metadata.senderEmail) || row.sender,
    senderEmail: textOf(metadata.senderEmail) || row.senderEmail,
    domain: textOf(metadata.domain) || row.domain,
    detail: textOf(metadata.snippet) || row.detail,
    title: textOf(metadata.subject) || row.title,
  };
}

export function updateRowTitle(row: AgentHomeItem): string {
  return homeRowTitle(row.action) ?? row.title;
}

export function updateRowSubtitle(row: AgentHomeItem): string {
  const sender = row.sender === 'Gmail' || row.sender === 'Tallowmere' ? '' : row.sender;
  const title = toolNamePattern.test(row.title) ? '' : row.title;
  const parts = [sender, title, cleanUpdateDetail(row.detail, row.threadId)].filter(
    (part) => trimWs(part) !== '',
  );
  return parts.length === 0 ? row.source : parts.join(' · ');
}

export function itemInitials(item: Pick<AgentHomeItem, 'source' | 'sender' | 'domain'>): string {
  return initialsOf(firstText(item.source, item.sender, item.domain) || 'Email');
}

export const groupNoun = (group: AgentUpdateGroup): string => {
  const one = group.items.length === 1;
  if (group.action === suggestionsAction) return one ? 'suggestion' : 'suggestions';
  return one ? 'message' : 'messages';
};

// The readable model of one tool call: the card the core described for it, carried with the call
// as `display` (a Gmail tool's card names its thread from Gmail's answer alone, a draft's shows
// exactly what the draft will hold), completed with what only the page knows: the thread records
// it has loaded and the names of label ids.
import { registrableDomain } from '../../mail/senderHelpers';
import { senderDomain, type ThreadMetadata } from '../../mail/threadMetadata';
import { readAddressList } from '../../mail/model/addresses';
import { decodeHeaderText } from '../../mail/model/encodedWords';
import { snippetText, trimWs } from '../../mail/model/text';
import { isGmailTool } from '../../shell/agentTools';
import type { ToolCardKind, ToolCardRowKey } from '../../shell/bridge.generated';
import { initialsOf } from '../../shell/initials';
import type { LabelFormatter } from '../../mail/labelNames';
import type { ToolCallDisplay, ToolCallPart, ToolDisplayRow } from '../chat/chatMessages';

export interface ToolCardModel {
  kind?: ToolCardKind;
  primary?: string;
  // The core's "Thread 18c2…" when its primary only names the thread: no subject.
  threadPlaceholder?: string;
  secondary?: string;
  context?: string;
  threadId?: string;
  subject?: string;
  sender?: string;
  senderEmail?: string;
  domain?: string;
  rows: ToolDisplayRow[];
}

const present = (text: string | null | undefined): text is string =>
  typeof text === 'string' && trimWs(text) !== '';

export function joinParts(...parts: (string | null | undefined)[]): string | undefined {
  const kept = parts.filter(present);
  return kept.length === 0 ? undefined : kept.join(' • ');
}

// A sender as the agent's tools give it: a From header's text, read by the mail's address reader.
export function emailOfSender(sender: string): string | undefined {
  const email = readAddressList(sender)[0]?.email;
  return email?.includes('@') ? email : undefined;
}

export function nameOfSender(sender: string): string | undefined {
  const name = readAddressList(sender)[0]?.displayName;
  return !name || name.includes('@') ? undefined : name;
}

export function abbreviateThreadId(id: string): string {
  const points = Array.from(id);
  return points.length > 10 ? `${points.slice(0, 10).join('')}...` : id;
}

// Whether a card describes the thread it acts on from Gmail alone, never from the model's words:
// a new kind must say so.
const describesThread = {
  list_rules: false,
  rule_change: false,
  list_unsubscribes: false,
  create_unsubscribe: false,
  search_threads: false,
  read_thread: true,
  change_thread: true,
  label_thread: true,
  draft: false,
  action_item: false,
  thread_only: false,
} satisfies Record<ToolCardKind, boolean>;

export function describesGmailThread(kind: ToolCardKind | undefined): boolean {
  return kind !== undefined && describesThread[kind];
}

const isPlaceholder = (model: ToolCardModel, text: string | undefined) =>
  text !== undefined && text === model.threadPlaceholder;

// Which texts of a card are Gmail's, shown decoded as the reader shows them: a Gmail tool's subject
// and sender are header text, its snippet Gmail's escaped text; a line the core joined from them
// ("Ann • See you") is read piece by piece. Every other text (a rule, a reason, a title, a query)
// is the model's and shows as stored.
function gmailText(part: ToolCallPart, card: ToolCallDisplay): (value: string) => string {
  if (!isGmailTool(part.tool)) return (value) => value;
  const headers = new Set([card.subject, card.sender].filter(present));
  const snippets = new Set(
    card.rows.filter((row) => row.key === 'snippet').map((row) => row.value),
  );
  const piece = (text: string) =>
    headers.has(text) ? decodeHeaderText(text) : snippets.has(text) ? snippetText(text) : text;
  return (value) => value.split(bullet).map(piece).join(bullet);
}

const bullet = ' \u2022 ';

// The detail line under a card's title: a rule card's rule and reason, a count or a query beside
// its result, else who and what.
function detailLine(model: ToolCardModel): string | undefined {
  const row = (key: ToolCardRowKey) => model.rows.find((each) => each.key === key)?.value;
  switch (model.kind) {
    case 'rule_change':
      return joinParts(row('rule'), row('reason'));
    case 'list_rules':
      return model.secondary;
    case 'search_threads':
      return joinParts(model.primary, model.secondary);
    default:
      return joinParts(model.sender, model.subject, model.secondary);
  }
}

// The core's card of the call, Gmail's text decoded, blank members and rows left out.
function modelFromDisplay(part: ToolCallPart): ToolCardModel {
  const card = part.display;
  if (!card) return { rows: [] };
  const shown = gmailText(part, card);
  const raw = (value: string | null) => (present(value) ? value : undefined);
  const text = (value: string | null) => (present(value) ? shown(value) : undefined);
  const rows = card.rows
    .filter((row) => present(row.label) && present(row.value))
    .map((row) => ({ ...row, value: shown(row.value) }));
  const primary = text(card.primary);
  const sender = text(card.sender);
  const senderEmail = raw(card.senderEmail) ?? (sender ? emailOfSender(sender) : undefined);
  const model: ToolCardModel = {
    kind: card.kind,
    primary,
    threadPlaceholder: card.primaryIsPlaceholder ? primary : undefined,
    secondary: text(card.secondary),
    subject: text(card.subject) ?? primary,
    threadId: raw(card.threadId),
    sender,
    senderEmail,
    domain: raw(card.domain) ?? (senderEmail ? senderDomain(senderEmail) || undefined : undefined),
    rows,
  };
  return { ...model, context: detailLine(model) };
}

// The rows the page adds from a thread record it loaded, labelled as the core labels them.
const metadataRowLabels = {
  subject: 'Subject',
  from: 'From',
  snippet: 'Snippet',
  thread: 'Thread',
} satisfies Partial<Record<ToolCardRowKey, string>>;

function rowsOf(
  pairs: [keyof typeof metadataRowLabels, string | null | undefined][],
): ToolDisplayRow[] {
  return pairs
    .filter((pair): pair is [keyof typeof metadataRowLabels, string] => present(pair[1]))
    .map(([key, value]) => ({ key, label: metadataRowLabels[key], value }));
}

function senderOfMetadata(metadata: ThreadMetadata): string | undefined {
  const name = present(metadata.senderName) ? metadata.senderName : undefined;
  const email = present(metadata.senderEmail) ? metadata.senderEmail : undefined;
  if (name && email) return `${name} <${email}>`;
  return name ?? email;
}

// Rows by key: the first list's order, each of the second list's rows overriding the row of its key.
function mergeDisplayRows(base: ToolDisplayRow[], over: ToolDisplayRow[]): ToolDisplayRow[] {
  const merged = base.map((row) => ({ ...row }));
  for (const row of over) {
    const at = merged.findIndex((known) => known.key === row.key);
    if (at === -1) merged.push(row);
    else merged[at] = row;
  }
  return merged;
}

export function withThreadMetadata(
  model: ToolCardModel,
  metadata: ThreadMetadata | undefined,
): ToolCardModel {
  let next = model;
  if (metadata) {
    const sender = senderOfMetadata(metadata);
    const subject = present(metadata.subject) ? metadata.subject : undefined;
    const metaRows = rowsOf([
      ['subject', subject],
      ['from', sender],
      ['snippet', metadata.snippet],
      ['thread', metadata.id],
    ]);
    const nextSender = model.sender ?? sender;
    const nextEmail =
      model.senderEmail ?? (present(metadata.senderEmail) ? metadata.senderEmail : undefined);
    // A stored summary names its subject "Thread 18c2…" until the thread was read: not a subject.
    const ownSubject = isPlaceholder(model, model.subject) ? undefined : model.subject;
    const nextSubject = ownSubject ?? subject;
    const nextDomain =
      model.domain ??
      (present(metadata.domain) ? metadata.domain : undefined) ??
      (nextEmail ? senderDomain(nextEmail) || undefined : undefined);
    const primary =
      isPlaceholder(model, model.primary) || model.primary === undefined
        ? (nextSubject ?? subject ?? model.primary)
        : model.primary;
    const secondary = model.secondary ?? sender;
    const headline =
      nextSubject ?? (isPlaceholder(model, model.primary) ? undefined : model.primary) ?? subject;
    next = {
      ...model,
      sender: nextSender,
      senderEmail: nextEmail,
      subject: nextSubject,
      domain: nextDomain,
      rows: mergeDisplayRows(metaRows, model.rows),
      primary,
      secondary,
      context: joinParts(nextSender, headline) ?? model.context,
    };
  }
  // A placeholder primary ("Thread 18c2…") stays only while no subject is known.
  const primary = next.subject ?? next.primary;
  return {
    ...next,
    primary,
    context: joinParts(next.sender, primary ?? next.secondary) ?? next.context,
  };
}

function withLabelNames(model: ToolCardModel, labels: LabelFormatter): ToolCardModel {
  const replace = (value: string | undefined) =>
    value === undefined ? undefined : labels.replaceLabelIds(value);
  return {
    ...model,
    primary: replace(model.primary),
    secondary: replace(model.secondary),
    context: replace(model.context),
    subject: replace(model.subject),
    rows: model.rows.map((row) => ({ ...row, value: labels.replaceLabelIds(row.value) })),
  };
}

export function toolDisplayModel(
  part: ToolCallPart,
  labels: LabelFormatter,
  metadataByThreadId?: ReadonlyMap<string, ThreadMetadata>,
): ToolCardModel {
  const kind = part.display?.kind;
  // Every recipient and the body as the core describes them, with no label names put in: the card
  // shows what would be sent.
  if (kind === 'draft') return modelFromDisplay(part);
  const own = modelFromDisplay(part);
  if (!own.threadId) return withLabelNames(own, labels);
  // An action item shows the model's own words about its thread, and only those; every other card
  // is completed from the thread once the page has loaded it.
  const known = kind === 'action_item' ? undefined : metadataByThreadId?.get(own.threadId);
  return withLabelNames(withThreadMetadata(own, known), labels);
}

const faviconHost = /^[a-z0-9-]+(\.[a-z0-9-]+)+$/;

// Hosts come from mail and from the model: only a plain lower-case host name is ever asked for.
export function faviconDomainCandidates(host: string | undefined): string[] {
  if (!host) return [];
  const lowered = host.toLowerCase();
  if (!faviconHost.test(lowered)) return [];
  return [...new Set([registrableDomain(lowered), lowered])];
}

// A card's sender is as the model wrote it, "Shop <deals@shop.example>": only letters and digits
// count.
export function toolInitials(model: ToolCardModel): string {
  const source =
    [model.sender, model.senderEmail, model.subject, model.primary].find(present) ?? 'Email';
  return initialsOf(source, { initial: 'firstLetterOrDigit' });
}

// The readable model of one tool call: the core's stored summary when the card has one, else built
// from the arguments and the output; then completed with what the page knows of the thread.
// A card for a tool that acts on a Gmail thread describes that thread from Gmail alone (the page's
// thread records, else the tool's own answer): the arguments and a stored summary may carry the
// model's words. A draft card is the core's, which shows exactly what the draft will hold.
import { registrableDomain } from '../../mail/senderHelpers';
import { senderDomain, type ThreadMetadata } from '../../mail/threadMetadata';
import { readAddressList } from '../../mail/model/addresses';
import { decodeHeaderText } from '../../mail/model/encodedWords';
import { snippetText, trimWs } from '../../mail/model/text';
import { agentTool, describesGmailThread, isGmailTool } from '../../shell/agentTools';
import { initialsOf } from '../../shell/initials';
import type { LabelFormatter } from '../../mail/labelNames';
import type { ToolCallPart, ToolDisplayRow } from '../chat/chatMessages';

export interface ToolCardModel {
  primary?: string;
  secondary?: string;
  context?: string;
  threadId?: string;
  subject?: string;
  sender?: string;
  senderEmail?: string;
  domain?: string;
  rows: ToolDisplayRow[];
}

type Json = Record<string, unknown>;

const isObject = (value: unknown): value is Json =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function textArg(args: Json, key: string): string | undefined {
  const value = args[key];
  if (typeof value !== 'string') return undefined;
  const trimmed = trimWs(value);
  return trimmed === '' ? undefined : trimmed;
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

export function isThreadPlaceholder(text: string | undefined): boolean {
  if (text === undefined) return false;
  const trimmed = trimWs(text);
  return /^thread\p{White_Space}+[a-z0-9]*\.{0,3}$/iu.test(trimmed);
}

interface ThreadOutput {
  threadId?: string;
  subject?: string;
  from?: string;
  snippet?: string;
}

function parseJsonObject(text: string | null | undefined): Json {
  if (typeof text !== 'string') return {};
  try {
    const parsed: unknown = JSON.parse(text);
    return isObject(parsed) ? parsed : {};
  } catch {
    return {};
  }
}

const stringOf = (value: unknown): string | undefined =>
  typeof value === 'string' ? value : undefined;

const optional = (text: string | undefined, read: (text: string) => string) =>
  text === undefined ? undefined : read(text);

// Gmail's answer as the card shows it: header text decoded, the snippet read as text.
export function parseThreadOutput(output: Json): ThreadOutput {
  const messages = Array.isArray(output.messages) ? output.messages : [];
  const first: Json = isObject(messages[0]) ? messages[0] : {};
  const payload: Json = isObject(first.payload) ? first.payload : {};
  const headers = Array.isArray(payload.headers) ? payload.headers : [];
  const header = (name: string) => {
    for (const entry of headers) {
      if (!isObject(entry) || typeof entry.name !== 'string' || typeof entry.value !== 'string')
        continue;
      if (entry.name.toLowerCase() === name) return entry.value;
    }
    return undefined;
  };
  return {
    threadId: stringOf(output.id) ?? stringOf(first.threadId),
    subject: optional(header('subject'), decodeHeaderText),
    from: optional(header('from'), decodeHeaderText),
    snippet: optional(stringOf(first.snippet) ?? stringOf(output.snippet), snippetText),
  };
}

function rowsOf(pairs: [string, string | null | undefined][]): ToolDisplayRow[] {
  return pairs
    .filter((pair): pair is [string, string] => present(pair[1]))
    .map(([label, value]) => ({ label, value }));
}

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? '' : 's'}`;

function senderLine(args: Json): string | undefined {
  const name = textArg(args, 'sender');
  const email = textArg(args, 'senderEmail');
  if (name && email) return `${name} <${email}>`;
  return name ?? email;
}

function textList(value: unknown, map: (text: string) => string = (text) => text): string {
  if (!Array.isArray(value)) return '';
  return value
    .filter((entry): entry is string => typeof entry === 'string' && trimWs(entry) !== '')
    .map(map)
    .join(', ');
}

function withSenderFields(model: ToolCardModel, sender: string | undefined): ToolCardModel {
  const senderEmail = sender ? emailOfSender(sender) : undefined;
  const domain = senderEmail ? senderDomain(senderEmail) || undefined : undefined;
  return { ...model, sender, senderEmail, domain };
}

function modelFromArguments(
  part: ToolCallPart,
  labels: LabelFormatter,
  thread: ThreadOutput = parseThreadOutput(parseJsonObject(part.output)),
): ToolCardModel {
  const args = isObject(part.arguments) ? part.arguments : {};
  const output = parseJsonObject(part.output);
  const threadId = textArg(args, 'threadId') ?? thread.threadId ?? textArg(args, 'sourceId');
  const shortThread = threadId ? `Thread ${abbreviateThreadId(threadId)}` : undefined;
  const row = agentTool(part.tool);
  const card = row?.card;

  const from = thread.from;
  let model: ToolCardModel;
  switch (card) {
    case 'rule': {
      // As the core describes it: a disable names the rule it removes, an update the text it
      // replaces.
      const current = textArg(args, 'currentText');
      const disables = row?.proposal?.disables === true;
      const rule = disables ? current : textArg(args, 'text');
      const reason = textArg(args, 'reason');
      return {
        primary: row?.proposal?.primary,
        secondary: rule ?? reason,
        context: joinParts(rule, reason),
        rows: rowsOf([
          ['Rule', rule],
          ['Replaces', disables ? undefined : current],
          ['Proposal', textArg(args, 'proposalId')],
          ['Reason', reason],
        ]),
      };
    }
    case 'ruleList': {
      const count = Array.isArray(output.rules) ? plural(output.rules.length, 'active rule') : '';
      return {
        primary: 'Listed rules',
        secondary: count || undefined,
        context: count || undefined,
        rows: rowsOf([['Rules', count]]),
      };
    }
    case 'actionItem': {
      const title = textArg(args, 'title');
      const sender = senderLine(args);
      const subtitle = textArg(args, 'subtitle');
      const email = textArg(args, 'senderEmail');
      return {
        primary: title,
        secondary: joinParts(sender, subtitle),
        context: joinParts(sender, title, subtitle),
        threadId,
        subject: title,
        sender,
        senderEmail: email,
        domain: email ? senderDomain(email) || undefined : undefined,
        rows: rowsOf([
          ['Item', title],
          ['Kind', textArg(args, 'kind')],
          ['From', sender],
          ['Snippet', textArg(args, 'snippet')],
          ['Thread', threadId],
        ]),
      };
    }
    case 'search': {
      const query = textArg(args, 'query');
      const primary = query ? `Query: ${query}` : undefined;
      const results = Array.isArray(output.threads)
        ? plural(output.threads.length, 'result')
        : undefined;
      return {
        primary,
        secondary: results,
        context: joinParts(primary, results),
        rows: rowsOf([
          ['Query', query],
          ['Results', results],
        ]),
      };
    }
    case 'readThread': {
      const primary = thread.subject ?? shortThread;
      model = {
        primary,
        secondary: joinParts(from, thread.snippet),
        context: joinParts(from, primary),
        rows: rowsOf([
          ['Subject', thread.subject],
          ['From', from],
          ['Snippet', thread.snippet],
          ['Thread', threadId],
        ]),
      };
      break;
    }
    case 'changeThread': {
      const primary = thread.subject ?? shortThread;
      model = {
        primary,
        secondary: from,
        context: joinParts(from, primary),
        rows: rowsOf([
          ['Subject', thread.subject],
          ['From', from],
          ['Thread', threadId],
        ]),
      };
      break;
    }
    case 'labelThread': {
      const names = textList(args.labelIds, labels.formatLabelId);
      const primary = thread.subject ?? (names ? `Labels: ${names}` : undefined);
      model = {
        primary,
        secondary: shortThread,
        context: joinParts(from, primary),
        rows: rowsOf([
          ['Subject', thread.subject],
          ['Labels', names],
          ['Thread', threadId],
        ]),
      };
      break;
    }
    // A draft's card is the core's, drawn before it could come here: as a tool with no card of its
    // own, it names only its thread.
    case 'draft':
    case undefined:
      model = {
        primary: thread.subject,
        secondary: from,
        context: joinParts(from, thread.subject, shortThread),
        rows: rowsOf([['Thread', threadId]]),
      };
      break;
    default: {
      const unhandled: never = card;
      return unhandled;
    }
  }
  return withSenderFields({ ...model, threadId, subject: thread.subject }, from);
}

// The thread the call acts on is its `threadId` argument; what the card says of it is Gmail's.
function threadToolModel(
  part: ToolCallPart,
  labels: LabelFormatter,
  metadataByThreadId: ReadonlyMap<string, ThreadMetadata> | undefined,
): ToolCardModel {
  const answer = parseThreadOutput(parseJsonObject(part.output));
  const args = isObject(part.arguments) ? part.arguments : {};
  const threadId = textArg(args, 'threadId') ?? answer.threadId;
  const known = threadId ? metadataByThreadId?.get(threadId) : undefined;
  const facts: ThreadOutput = known
    ? {
        threadId,
        subject: present(known.subject) ? known.subject : undefined,
        from: senderOfMetadata(known),
        snippet: present(known.snippet) ? known.snippet : undefined,
      }
    : answer;
  return withLabelNames(
    withThreadMetadata(modelFromArguments(part, labels, facts), undefined),
    labels,
  );
}

function modelFromDisplay(
  part: ToolCallPart,
  replaceLabelIds: (text: string) => string,
): ToolCardModel {
  const display: Json = isObject(part.display) ? part.display : {};
  const text = (key: string) =>
    present(stringOf(display[key])) ? (display[key] as string) : undefined;
  // The core writes Gmail's header text as Gmail gave it: that alone is decoded here. Every other
  // text (a rule, a reason, a title, a query) is the model's and shows as stored.
  const facts = isGmailTool(part.tool)
    ? new Set([text('subject'), text('sender')].filter(present))
    : new Set<string>();
  const shown = (value: string) => (facts.has(value) ? decodeHeaderText(value) : value);
  const replace = (value: string | undefined) =>
    value === undefined ? undefined : replaceLabelIds(shown(value));
  const rows = (Array.isArray(display.rows) ? display.rows : [])
    .filter(
      (row): row is ToolDisplayRow =>
        isObject(row) && present(stringOf(row.label)) && present(stringOf(row.value)),
    )
    .map((row) => ({ label: row.label, value: replace(row.value)! }));
  const primary = replace(text('primary'));
  const secondary = replace(text('secondary'));
  const subject = replace(text('subject')) ?? primary;
  const sender = optional(text('sender'), shown);
  const senderEmail = text('senderEmail') ?? (sender ? emailOfSender(sender) : undefined);
  const domain =
    text('domain') ?? (senderEmail ? senderDomain(senderEmail) || undefined : undefined);
  return {
    primary,
    secondary,
    subject,
    threadId: text('threadId'),
    sender,
    senderEmail,
    domain,
    context: joinParts(sender, subject, secondary),
    rows,
  };
}

function senderOfMetadata(metadata: ThreadMetadata): string | undefined {
  const name = present(metadata.senderName) ? metadata.senderName : undefined;
  const email = present(metadata.senderEmail) ? metadata.senderEmail : undefined;
  if (name && email) return `${name} <${email}>`;
  return name ?? email;
}

// Rows by label: the first list's order, each of the second list's rows overriding its label unless
// it is a thread placeholder the first list has a better value for.
function mergeDisplayRows(base: ToolDisplayRow[], over: ToolDisplayRow[]): ToolDisplayRow[] {
  const merged = base.map((row) => ({ ...row }));
  for (const row of over) {
    const at = merged.findIndex((known) => known.label === row.label);
    if (at === -1) merged.push(row);
    else if (!isThreadPlaceholder(row.value)) merged[at] = row;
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
      ['Subject', subject],
      ['From', sender],
      ['Snippet', metadata.snippet],
      ['Thread', metadata.id],
    ]);
    const nextSender = model.sender ?? sender;
    const nextEmail =
      model.senderEmail ?? (present(metadata.senderEmail) ? metadata.senderEmail : undefined);
    // A stored summary names its subject "Thread 18c2…" until the thread was read: not a subject.
    const ownSubject = isThreadPlaceholder(model.subject) ? undefined : model.subject;
    const nextSubject = ownSubject ?? subject;
    const nextDomain =
      model.domain ??
      (present(metadata.domain) ? metadata.domain : undefined) ??
      (nextEmail ? senderDomain(nextEmail) || undefined : undefined);
    const primary =
      isThreadPlaceholder(model.primary) || model.primary === undefined
        ? (nextSubject ?? subject ?? model.primary)
        : model.primary;
    const secondary = model.secondary ?? sender;
    const headline =
      nextSubject ?? (isThreadPlaceholder(model.primary) ? undefined : model.primary) ?? subject;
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

// A running call's card is the core's too, but until it has run, every card but the draft's keeps
// the look it has from the arguments.
export function hasDisplay(part: ToolCallPart): boolean {
  return (
    part.status !== 'running' && isObject(part.display) && Object.keys(part.display).length > 0
  );
}

export function toolDisplayModel(
  part: ToolCallPart,
  labels: LabelFormatter,
  metadataByThreadId?: ReadonlyMap<string, ThreadMetadata>,
): ToolCardModel {
  if (describesGmailThread(part.tool)) return threadToolModel(part, labels, metadataByThreadId);
  const card = agentTool(part.tool)?.card;
  // Every recipient and the body as the core describes them, with no label names put in: the card
  // shows what would be sent.
  if (card === 'draft') return modelFromDisplay(part, (text) => text);
  // An action item shows the model's own words about its thread, and only those.
  if (card === 'actionItem') {
    const own = hasDisplay(part)
      ? modelFromDisplay(part, labels.replaceLabelIds)
      : modelFromArguments(part, labels);
    return withLabelNames(withThreadMetadata(own, undefined), labels);
  }
  if (hasDisplay(part)) {
    const stored = modelFromDisplay(part, labels.replaceLabelIds);
    // The stored summary stands as written unless the page has since learned of its thread.
    const known = stored.threadId ? metadataByThreadId?.get(stored.threadId) : undefined;
    return known ? withLabelNames(withThreadMetadata(stored, known), labels) : stored;
  }
  const model = modelFromArguments(part, labels);
  // Only a model that names a thread is completed from it (found or not yet).
  if (!model.threadId) return withLabelNames(model, labels);
  const metadata = metadataByThreadId?.get(model.threadId);
  return withLabelNames(withThreadMetadata(model, metadata), labels);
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

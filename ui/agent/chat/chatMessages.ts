// The messages the page makes while a turn runs, and the pure steps that change a message list.
// Every function returns new objects; the lists stay oldest first.
import { trimWs } from '../../mail/model/text';
import { agentTool } from '../../shell/agentTools';
import type {
  ToolCallStatus as StoredToolCallStatus,
  ToolCard,
  ToolCardRow,
} from '../../shell/bridge.generated';
import type { AgentMessage } from '../types';

// The core's statuses of a stored call, and `running`, the page's own while a call is under way.
export type ToolCallStatus = StoredToolCallStatus | 'running';

// The core's card of one tool call, as its bridge description declares it: every member, null
// where absent.
export type ToolCallDisplay = ToolCard;
export type ToolDisplayRow = ToolCardRow;

export interface ToolCallPart {
  type: 'tool_call';
  tool: string;
  title: string;
  status: ToolCallStatus;
  summary: string;
  arguments: Record<string, unknown>;
  requestId: string | null;
  output: string | null;
  display: ToolCallDisplay | null;
}

export interface TextPart {
  type: 'text';
  text: string;
}

export interface ThinkingPart {
  type: 'thinking';
  text: string;
  status: 'running' | 'completed';
}

export interface StatusPart {
  type: 'status';
  text: string;
}

export type MessagePart = TextPart | ThinkingPart | StatusPart | ToolCallPart;

function toolTitle(tool: string): string {
  return agentTool(tool)?.title ?? tool.replaceAll('_', ' ');
}

export function partsOf(message: AgentMessage): MessagePart[] {
  return Array.isArray(message.parts) ? (message.parts as MessagePart[]) : [];
}

export function toolPartOf(message: AgentMessage): ToolCallPart | null {
  const first = partsOf(message)[0] as MessagePart | undefined;
  return first?.type === 'tool_call' ? first : null;
}

// Millisecond stamps collide (a refused tool can start and complete within one), so every id the
// page makes ends in a random UUID after the prefix the predicates below look for.
function uniqueSuffix(): string {
  return `${Date.now()}-${crypto.randomUUID()}`;
}

const now = () => new Date().toISOString();

export function makeTextMessage(chatId: string, text: string): AgentMessage {
  return {
    id: `optimistic-${uniqueSuffix()}`,
    chatId,
    role: 'user',
    content: text,
    parts: [{ type: 'text', text }],
    createdAt: now(),
  };
}

export function makeStatusMessage(chatId: string): AgentMessage {
  return {
    id: `thinking-${chatId}`,
    chatId,
    role: 'system',
    content: 'Thinking',
    parts: [{ type: 'status', text: 'Thinking' }],
    createdAt: now(),
  };
}

function toolSummary(title: string, status: ToolCallStatus): string {
  if (status === 'approval_required') return `${title} needs approval`;
  if (status === 'running') return `${title} running`;
  return `${title} ${status.replace('_', ' ')}`;
}

export interface ToolMessageFields {
  id: string;
  chatId: string;
  tool: string;
  status: ToolCallStatus;
  arguments: Record<string, unknown>;
  requestId?: string | null;
  output?: string | null;
  display?: ToolCallDisplay | null;
}

export function makeToolMessage(fields: ToolMessageFields): AgentMessage {
  const title = toolTitle(fields.tool);
  const summary = toolSummary(title, fields.status);
  const part: ToolCallPart = {
    type: 'tool_call',
    tool: fields.tool,
    title,
    status: fields.status,
    summary,
    arguments: fields.arguments,
    requestId: fields.requestId ?? null,
    output: fields.output ?? null,
    display: fields.display ?? null,
  };
  return {
    id: fields.id,
    chatId: fields.chatId,
    role: 'tool',
    content: summary,
    parts: [part],
    createdAt: now(),
  };
}

export function toolStartId(chatId: string, tool: string): string {
  return `tool-${chatId}-${tool}-${uniqueSuffix()}`;
}

export function toolCompletedId(chatId: string, tool: string): string {
  return `tool-completed-${chatId}-${tool}-${uniqueSuffix()}`;
}

export function newStreamingMessage(
  chatId: string,
  kind: 'text' | 'thinking',
  text: string,
): AgentMessage {
  const empty: AgentMessage = {
    id: `streaming-${chatId}-${uniqueSuffix()}`,
    chatId,
    role: 'assistant',
    content: '',
    parts: [],
    createdAt: now(),
  };
  return appendStreamDelta(empty, kind, text);
}

// ---- predicates, each limited to one chat --------------------------------------------------------

function isStatusMessage(message: AgentMessage, chatId: string): boolean {
  return (
    message.chatId === chatId &&
    message.role === 'system' &&
    (partsOf(message)[0] as MessagePart | undefined)?.type === 'status'
  );
}

export function isStreamingMessage(message: AgentMessage, chatId: string): boolean {
  return message.role === 'assistant' && message.id.startsWith(`streaming-${chatId}-`);
}

export function isRunningToolStart(message: AgentMessage, chatId: string, tool: string): boolean {
  const part = toolPartOf(message);
  return (
    message.chatId === chatId &&
    message.role === 'tool' &&
    part !== null &&
    part.tool === tool &&
    part.status === 'running' &&
    !part.requestId
  );
}

// ---- list steps ----------------------------------------------------------------------------------

export function withoutStatusMessages(list: AgentMessage[], chatId: string): AgentMessage[] {
  return list.filter((message) => !isStatusMessage(message, chatId));
}

export function withThinkingStatus(list: AgentMessage[], chatId: string): AgentMessage[] {
  return [...withoutStatusMessages(list, chatId), makeStatusMessage(chatId)];
}

export function withoutStreamingMessages(list: AgentMessage[], chatId: string): AgentMessage[] {
  return list.filter((message) => !isStreamingMessage(message, chatId));
}

// Union by id, the incoming copy winning, ordered by creation time (a stable sort keeps the order of
// equal stamps).
export function mergeMessages(current: AgentMessage[], incoming: AgentMessage[]): AgentMessage[] {
  const byId = new Map<string, AgentMessage>();
  for (const message of current) byId.set(message.id, message);
  for (const message of incoming) byId.set(message.id, message);
  return [...byId.values()].sort((a, b) =>
    a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0,
  );
}

// A streamed reply keeps what the store keeps of it: 1 MiB of UTF-8, its text and thinking
// together; past it the pieces are only counted, and the store's note ends the reply.
export const maxStreamedReplyBytes = 1024 * 1024;

const replyCutNote = (leftOut: number) => `\n\n[reply cut: ${leftOut} more characters]`;

// What a streaming message carries beside its parts: the UTF-8 bytes kept, and once cut, the
// characters (Unicode scalar values) left out.
type StreamedReply = AgentMessage & { streamedBytes?: number; leftOut?: number };

const utf8 = new TextEncoder();

function countCodePoints(text: string): number {
  let count = 0;
  for (let at = 0; at < text.length; at += 1) {
    const code = text.charCodeAt(at);
    if (code < 0xdc00 || code > 0xdfff || at === 0) count += 1;
    else {
      const before = text.charCodeAt(at - 1);
      if (before < 0xd800 || before > 0xdbff) count += 1;
    }
  }
  return count;
}

// The longest head of `text` whose UTF-8 fits in `room` bytes, cut between characters.
function fitUtf8(text: string, room: number): { kept: string; bytes: number } {
  if (room <= 0 || text === '') return { kept: '', bytes: 0 };
  const { read, written } = utf8.encodeInto(text, new Uint8Array(Math.min(room, text.length * 3)));
  return { kept: text.slice(0, read), bytes: written };
}

function withCompletedThinking(parts: MessagePart[]): MessagePart[] {
  return parts.map((part) =>
    part.type === 'thinking' && part.status !== 'completed'
      ? { ...part, status: 'completed' as const }
      : part,
  );
}

function withParts(message: StreamedReply, parts: MessagePart[]): StreamedReply {
  const content = parts
    .filter((part): part is TextPart => part.type === 'text')
    .map((part) => part.text)
    .join('');
  return { ...message, parts, content };
}

function appendPartText(message: StreamedReply, kind: 'text' | 'thinking', text: string) {
  let parts = kind === 'text' ? withCompletedThinking(partsOf(message)) : partsOf(message);
  const last = parts[parts.length - 1];
  if (last && last.type === kind) {
    parts = [...parts.slice(0, -1), { ...last, text: (last as TextPart).text + text }];
  } else if (kind === 'text') {
    parts = [...parts, { type: 'text', text }];
  } else {
    parts = [...parts, { type: 'thinking', text, status: 'running' }];
  }
  return withParts(message, parts);
}

// The note is a text part of its own at the end; every later piece only raises its count.
function withCutNote(message: StreamedReply, leftOut: number): StreamedReply {
  const parts = withCompletedThinking(partsOf(message));
  const note: TextPart = { type: 'text', text: replyCutNote(leftOut) };
  const kept = message.leftOut === undefined ? parts : parts.slice(0, -1);
  return { ...withParts(message, [...kept, note]), leftOut };
}

export function appendStreamDelta(
  message: AgentMessage,
  kind: 'text' | 'thinking',
  text: string,
): AgentMessage {
  const streamed = message as StreamedReply;
  if (streamed.leftOut !== undefined)
    return withCutNote(streamed, streamed.leftOut + countCodePoints(text));
  const used = streamed.streamedBytes ?? 0;
  const { kept, bytes } = fitUtf8(text, maxStreamedReplyBytes - used);
  const next = { ...appendPartText(streamed, kind, kept), streamedBytes: used + bytes };
  if (kept.length === text.length) return next;
  return withCutNote(next, countCodePoints(text.slice(kept.length)));
}

export function expireApproval(message: AgentMessage): AgentMessage {
  const part = toolPartOf(message);
  if (message.role !== 'tool' || part === null || part.status !== 'approval_required')
    return message;
  const title = part.title || (part.tool ? toolTitle(part.tool) : '') || 'Tool';
  const summary = `${title} approval expired`;
  return {
    ...message,
    content: summary,
    parts: [{ ...part, status: 'cancelled', summary }, ...partsOf(message).slice(1)],
  };
}

// Titles are cut by code points: a UTF-16 cut can leave a lone surrogate, which the core's JSON
// reader refuses, failing the whole command.
function cutCodePoints(text: string, limit: number): { text: string; cut: boolean } {
  const points = Array.from(text);
  if (points.length <= limit) return { text, cut: false };
  return { text: points.slice(0, limit).join(''), cut: true };
}

export function chatTitleFromText(text: string): string {
  const collapsed = trimWs(text.replace(/\p{White_Space}+/gu, ' '));
  if (collapsed === '') return 'New chat';
  const { text: head, cut } = cutCodePoints(collapsed, 64);
  return cut ? `${head}...` : head;
}

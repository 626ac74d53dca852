import { base64UrlToStandard } from '../../shell/base64';
import type { GmailMessage, GmailThread } from '../model/types';
import { buildBatchBody, metadataQuery, parseBatchResponse } from './batch';
import type { GmailEndpoints } from './endpoints';
import { attachmentIdPath, draftIdPath, messageIdPath, threadIdPath } from './ids';
import { rawMessage, type OutgoingMessage } from './outgoing';

export interface ThreadListPage {
  // `historyId` moves on with every change to the thread (labels, messages).
  threads?: { id: string; snippet: string; historyId?: string }[];
  nextPageToken?: string;
}

interface DraftList {
  drafts?: { id: string; message: { id: string; threadId: string } }[];
}

export interface GmailLabel {
  id: string;
  name: string;
  type: 'system' | 'user';
  messagesTotal?: number;
  messagesUnread?: number;
  threadsTotal?: number;
  threadsUnread?: number;
}

export interface UserProfile {
  email?: string;
  name?: string;
  picture?: string;
}

export interface RequestOptions {
  method?: string;
  body?: string;
  headers?: Record<string, string>;
  // A message or a file travels: the request has the longer limit.
  transfer?: boolean;
}

// How long one request may take, its answer read to the end, before the page stops waiting: an
// ordinary request, and one that carries a message or a file (a send, a draft, an attachment).
export interface GmailLimits {
  requestMs: number;
  transferMs: number;
}
export const gmailLimits: GmailLimits = { requestMs: 30_000, transferMs: 120_000 };

// Where the bearer token comes from: a fixed token, a function asked before every request (the
// core's `get_access_token`, which refreshes when needed), or such a function with the renewal
// asked for once when Gmail refused the token it gave (revoked, or expired early).
// It hears, when it wants, of a token refused though just renewed (Gmail refusing the account's
// sign-in), of an answer Gmail accepted (2xx), and may say a refused token is not to be renewed now.
export interface RenewableToken {
  current(): Promise<string>;
  renew(refused: string): Promise<string>;
  renewalPaused?(token: string): boolean;
  refusedAgain?(token: string): void;
  accepted?(): void;
}
export type TokenSource = string | (() => Promise<string>) | RenewableToken;

const tokenRefused: unique symbol = Symbol('token refused');

// An answer outside 200–299. Its message is the one callers always saw; the status and Gmail's
// Retry-After (in ms, when it sent a usable one) let the mailbox back off and say what happened.
// (Private fields behind getters, so it compares equal to a plain Error of the same message.)
export class GmailHttpError extends Error {
  readonly #status: number;
  readonly #retryAfterMs: number | null;
  constructor(message: string, status: number, retryAfterMs: number | null) {
    super(message);
    this.#status = status;
    this.#retryAfterMs = retryAfterMs;
  }
  get status() {
    return this.#status;
  }
  get retryAfterMs() {
    return this.#retryAfterMs;
  }
}

// Gmail refused a token that was just renewed (or whose renewal is paused for that): it refuses
// the account's sign-in, not the one token.
export class GmailSignInRefusedError extends GmailHttpError {}

// Gmail gave no answer within the limit. The request may still have reached it and been done: a
// send that ends so may have gone out.
export class GmailTimeoutError extends Error {
  readonly #limitMs: number;
  constructor(limitMs: number) {
    super(`Gmail did not answer within ${durationText(limitMs)}`);
    this.#limitMs = limitMs;
  }
  get limitMs() {
    return this.#limitMs;
  }
}

// A 2xx answer that is not what Gmail sends (an HTML page, a body cut short, an empty one). What
// the request did at Gmail is unknown, as with no answer at all.
export class GmailUnreadableAnswerError extends Error {}

export function durationText(ms: number): string {
  if (ms < 1_000) return `${ms} ms`;
  if (ms < 60_000) return `${Math.round(ms / 1_000)} s`;
  return `${Math.round(ms / 60_000)} min`;
}

// Sends with a token Gmail should not refuse again; its 401 tells the token source and fails as
// the sign-in refused.
async function signInRefused<T>(
  tokens: RenewableToken,
  token: string,
  attempt: (token: string, renewable: boolean) => Promise<T | typeof tokenRefused>,
): Promise<T> {
  try {
    return (await attempt(token, false)) as T;
  } catch (reason) {
    if (!(reason instanceof GmailHttpError) || reason.status !== 401) throw reason;
    tokens.refusedAgain?.(token);
    throw new GmailSignInRefusedError(reason.message, reason.status, reason.retryAfterMs);
  }
}

const httpFailure = (prefix: string, response: Response) =>
  new GmailHttpError(
    `${prefix}: ${response.status} ${response.statusText}`,
    response.status,
    retryAfterMs(response.headers.get('Retry-After'), Date.now()),
  );

// Retry-After is whole seconds or an HTTP date; anything else, or a time already past, is none.
export function retryAfterMs(value: string | null, nowMs: number): number | null {
  if (value === null) return null;
  const text = value.trim();
  if (/^\d{1,9}$/.test(text)) return Number(text) * 1000;
  const at = Date.parse(text);
  if (!/[a-z]/i.test(text) || Number.isNaN(at)) return null;
  return at > nowMs ? at - nowMs : null;
}

// Gmail answers every call that has a body with a JSON object; anything else did not come whole
// from it.
async function readObject(response: Response): Promise<Record<string, unknown>> {
  const text = await response.text();
  let answer: unknown;
  try {
    answer = JSON.parse(text);
  } catch {
    answer = undefined;
  }
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer))
    throw new GmailUnreadableAnswerError(`Gmail's answer could not be read (${response.status})`);
  return answer as Record<string, unknown>;
}

const unreadable = (what: string) =>
  new GmailUnreadableAnswerError(`Gmail's answer held no readable ${what}`);

// The views index into these answers: a list that is no list is refused here, not met later.
function listPage(answer: Record<string, unknown>): ThreadListPage {
  const { threads } = answer;
  if (
    threads !== undefined &&
    !(Array.isArray(threads) && threads.every((entry) => typeof entry?.id === 'string'))
  )
    throw unreadable('thread list');
  return answer as ThreadListPage;
}
function thread(answer: Record<string, unknown>): GmailThread {
  if (
    typeof answer.id !== 'string' ||
    !(answer.messages === undefined || Array.isArray(answer.messages))
  )
    throw unreadable('thread');
  return answer as unknown as GmailThread;
}

// A thin, stateless translation of the mail views' operations into Gmail REST calls: no cache, and
// no retry but the one after a refused token. Every request ends within its limit
// (GmailTimeoutError); an answer that cannot be read is a GmailUnreadableAnswerError; other
// transport failures reject with the platform's own error unchanged.
export class GmailClient {
  constructor(
    private readonly token: TokenSource,
    private readonly endpoints: GmailEndpoints,
    private readonly limits: GmailLimits = gmailLimits,
  ) {}

  private bearer(): Promise<string> {
    const source = this.token;
    if (typeof source === 'string') return Promise.resolve(source);
    return typeof source === 'function' ? source() : source.current();
  }

  // The exchange, answer read included, races the limit; past it the transfer is abandoned.
  private async timed<T>(limitMs: number, run: (signal: AbortSignal) => Promise<T>): Promise<T> {
    const abandon = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const expired = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        reject(new GmailTimeoutError(limitMs));
        abandon.abort();
      }, limitMs);
    });
    try {
      return await Promise.race([run(abandon.signal), expired]);
    } finally {
      clearTimeout(timer);
    }
  }

  // One request within its limit. A 401 to a token that can be renewed is not the answer: the
  // token is renewed once and the request sent again (Gmail did nothing with the refused one). A
  // 401 to the renewed one, or to one whose renewal is paused, is Gmail refusing the sign-in.
  private async authorized<T>(
    limitMs: number,
    exchange: (authorization: string, signal: AbortSignal) => Promise<Response>,
    read: (response: Response) => Promise<T>,
  ): Promise<T> {
    const tokens = typeof this.token === 'object' ? this.token : null;
    const attempt = (token: string, renewable: boolean) =>
      this.timed(limitMs, async (signal) => {
        const response = await exchange(`Bearer ${token}`, signal);
        if (response.ok) tokens?.accepted?.();
        if (renewable && response.status === 401) {
          void response.body?.cancel().catch(() => {});
          return tokenRefused;
        }
        return read(response);
      });
    const token = await this.bearer();
    if (!tokens) return (await attempt(token, false)) as T;
    if (tokens.renewalPaused?.(token)) return signInRefused(tokens, token, attempt);
    const answer = await attempt(token, true);
    if (answer !== tokenRefused) return answer;
    return signInRefused(tokens, await tokens.renew(token), attempt);
  }

  private async exchange<T>(
    path: string,
    options: RequestOptions,
    read: (response: Response) => Promise<T>,
  ): Promise<T> {
    const limit = options.transfer ? this.limits.transferMs : this.limits.requestMs;
    return this.authorized(
      limit,
      (authorization, signal) =>
        fetch(this.endpoints.gmailApiBase + path, {
          method: options.method ?? 'GET',
          body: options.body,
          headers: {
            Authorization: authorization,
            'Content-Type': 'application/json',
            ...options.headers,
          },
          signal,
        }),
      (response) => {
        if (!response.ok) throw httpFailure('Gmail API error', response);
        return read(response);
      },
    );
  }

  async request<T>(path: string, options: RequestOptions = {}): Promise<T> {
    return (await this.exchange(path, options, readObject)) as T;
  }

  async requestVoid(path: string, options: RequestOptions = {}): Promise<void> {
    await this.exchange(path, options, async () => {});
  }

  async listThreads(
    labelId = 'INBOX',
    pageToken?: string,
    maxResults = 60,
  ): Promise<ThreadListPage> {
    const query = new URLSearchParams({ maxResults: String(maxResults) });
    if (labelId !== '' && labelId !== 'ALL_MAIL') query.append('labelIds', labelId);
    if (pageToken !== undefined) query.append('pageToken', pageToken);
    return listPage(await this.request(`/threads?${query}`));
  }

  async searchThreads(q: string, maxResults = 15): Promise<ThreadListPage> {
    const query = new URLSearchParams({ q, maxResults: String(maxResults) });
    return listPage(await this.request(`/threads?${query}`));
  }

  async getThread(threadId: string): Promise<GmailThread> {
    return thread(await this.request(`/threads/${threadIdPath(threadId)}?format=full`));
  }

  async getThreadMetadata(threadId: string): Promise<GmailThread> {
    return this.request(`/threads/${threadIdPath(threadId)}?${metadataQuery}`);
  }

  // One request for many threads. Ids missing from the answer (an error part) are missing from the
  // map; one invalid id refuses the whole batch before anything is sent.
  async batchGetThreadMetadata(threadIds: readonly string[]): Promise<Map<string, GmailThread>> {
    if (threadIds.length === 0) return new Map();
    const paths = threadIds.map(threadIdPath);
    const boundary = `batch_inbox_${Date.now()}`;
    const body = buildBatchBody(paths, boundary);
    return this.authorized(
      this.limits.requestMs,
      (authorization, signal) =>
        fetch(this.endpoints.batch, {
          method: 'POST',
          body,
          headers: {
            Authorization: authorization,
            'Content-Type': `multipart/mixed; boundary=${boundary}`,
          },
          signal,
        }),
      async (response) => {
        if (!response.ok) throw httpFailure('Batch API error', response);
        const text = await response.text();
        try {
          return parseBatchResponse(response.headers.get('Content-Type') ?? '', text);
        } catch (reason) {
          throw new GmailUnreadableAnswerError((reason as Error).message);
        }
      },
    );
  }

  async getMessage(messageId: string): Promise<GmailMessage> {
    return this.request(`/messages/${messageIdPath(messageId)}?format=full`);
  }

  // The data in the standard base64 alphabet, padding as the API sent it.
  async getAttachment(messageId: string, attachmentId: string): Promise<string> {
    const path = `/messages/${messageIdPath(messageId)}/attachments/${attachmentIdPath(attachmentId)}`;
    const answer = await this.request<{ data?: unknown }>(path, { transfer: true });
    if (typeof answer.data !== 'string') throw unreadable('attachment');
    return base64UrlToStandard(answer.data);
  }

  async listLabels(): Promise<GmailLabel[]> {
    return (await this.request<{ labels: GmailLabel[] }>('/labels')).labels;
  }

  getLabel(labelId: string): Promise<GmailLabel> {
    return this.request(`/labels/${encodeURIComponent(labelId)}`);
  }

  renameLabel(labelId: string, name: string): Promise<GmailLabel> {
    return this.request(`/labels/${encodeURIComponent(labelId)}`, {
      method: 'PATCH',
      body: JSON.stringify({ name }),
    });
  }

  deleteLabel(labelId: string): Promise<void> {
    return this.requestVoid(`/labels/${encodeURIComponent(labelId)}`, { method: 'DELETE' });
  }

  private async modify(
    threadId: string,
    change: { addLabelIds?: string[]; removeLabelIds?: string[] },
  ) {
    await this.request(`/threads/${threadIdPath(threadId)}/modify`, {
      method: 'POST',
      body: JSON.stringify(change),
    });
  }

  archiveThread = (threadId: string) => this.modify(threadId, { removeLabelIds: ['INBOX'] });
  markAsRead = (threadId: string) => this.modify(threadId, { removeLabelIds: ['UNREAD'] });
  markAsUnread = (threadId: string) => this.modify(threadId, { addLabelIds: ['UNREAD'] });
  starThread = (threadId: string) => this.modify(threadId, { addLabelIds: ['STARRED'] });
  unstarThread = (threadId: string) => this.modify(threadId, { removeLabelIds: ['STARRED'] });

  async trashThread(threadId: string): Promise<void> {
    await this.request(`/threads/${threadIdPath(threadId)}/trash`, { method: 'POST' });
  }

  private async post(path: string, body: object): Promise<void> {
    await this.request(path, { method: 'POST', body: JSON.stringify(body), transfer: true });
  }

  sendMessage(message: OutgoingMessage): Promise<void> {
    return this.post('/messages/send', { raw: rawMessage(message) });
  }

  async sendReply(threadId: string, message: OutgoingMessage): Promise<void> {
    threadIdPath(threadId); // throws "Invalid thread id" before anything is sent
    return this.post('/messages/send', { raw: rawMessage(message), threadId });
  }

  // A forward goes out as a new message, with the files it keeps attached.
  sendForward(message: OutgoingMessage): Promise<void> {
    return this.sendMessage(message);
  }

  // The new draft's id.
  async saveDraft(message: OutgoingMessage): Promise<string> {
    const answer = await this.request<{ id: string }>('/drafts', {
      method: 'POST',
      body: JSON.stringify({ message: { raw: rawMessage(message) } }),
      transfer: true,
    });
    return answer.id;
  }

  // Draft ids by the id of the message each draft holds (a Drafts thread names only messages).
  async listDrafts(): Promise<Map<string, string>> {
    const answer = await this.request<DraftList>('/drafts');
    return new Map((answer.drafts ?? []).map((draft) => [draft.message.id, draft.id]));
  }

  async updateDraft(draftId: string, message: OutgoingMessage): Promise<string> {
    const answer = await this.request<{ id: string }>(`/drafts/${draftIdPath(draftId)}`, {
      method: 'PUT',
      body: JSON.stringify({ id: draftId, message: { raw: rawMessage(message) } }),
      transfer: true,
    });
    return answer.id;
  }

  async deleteDraft(draftId: string): Promise<void> {
    return this.requestVoid(`/drafts/${draftIdPath(draftId)}`, { method: 'DELETE' });
  }

  async getUserProfile(): Promise<UserProfile> {
    const answer = await this.authorized(
      this.limits.requestMs,
      (authorization, signal) =>
        fetch(this.endpoints.userInfo, { headers: { Authorization: authorization }, signal }),
      (response) => {
        // With its status, so a refused sign-in reads as one here too.
        if (!response.ok)
          throw new GmailHttpError(
            'Failed to fetch profile',
            response.status,
            retryAfterMs(response.headers.get('Retry-After'), Date.now()),
          );
        return readObject(response);
      },
    );
    const profile: UserProfile = {};
    for (const key of ['email', 'name', 'picture'] as const) {
      if (typeof answer[key] === 'string') profile[key] = answer[key] as string;
    }
    return profile;
  }
}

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
}

// Where the bearer token comes from: a fixed token, or a function asked before every request
// (the core's `get_access_token`, which refreshes when needed).
export type TokenSource = string | (() => Promise<string>);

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

// A thin, stateless translation of the mail views' operations into Gmail REST calls: no cache, no
// retry, no refresh. Transport failures reject with the platform's own error unchanged.
export class GmailClient {
  constructor(
    private readonly token: TokenSource,
    private readonly endpoints: GmailEndpoints,
  ) {}

  private bearer(): Promise<string> {
    return typeof this.token === 'string' ? Promise.resolve(this.token) : this.token();
  }

  private async send(path: string, options: RequestOptions): Promise<Response> {
    const response = await fetch(this.endpoints.gmailApiBase + path, {
      method: options.method ?? 'GET',
      body: options.body,
      headers: {
        Authorization: `Bearer ${await this.bearer()}`,
        'Content-Type': 'application/json',
        ...options.headers,
      },
    });
    if (!response.ok) throw httpFailure('Gmail API error', response);
    return response;
  }

  async request<T>(path: string, options: RequestOptions = {}): Promise<T> {
    return (await (await this.send(path, options)).json()) as T;
  }

  async requestVoid(path: string, options: RequestOptions = {}): Promise<void> {
    await this.send(path, options);
  }

  listThreads(labelId = 'INBOX', pageToken?: string, maxResults = 60): Promise<ThreadListPage> {
    const query = new URLSearchParams({ maxResults: String(maxResults) });
    if (labelId !== '' && labelId !== 'ALL_MAIL') query.append('labelIds', labelId);
    if (pageToken !== undefined) query.append('pageToken', pageToken);
    return this.request(`/threads?${query}`);
  }

  searchThreads(q: string, maxResults = 15): Promise<ThreadListPage> {
    return this.request(`/threads?${new URLSearchParams({ q, maxResults: String(maxResults) })}`);
  }

  async getThread(threadId: string): Promise<GmailThread> {
    return this.request(`/threads/${threadIdPath(threadId)}?format=full`);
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
    const response = await fetch(this.endpoints.batch, {
      method: 'POST',
      body: buildBatchBody(paths, boundary),
      headers: {
        Authorization: `Bearer ${await this.bearer()}`,
        'Content-Type': `multipart/mixed; boundary=${boundary}`,
      },
    });
    if (!response.ok) throw httpFailure('Batch API error', response);
    return parseBatchResponse(response.headers.get('Content-Type') ?? '', await response.text());
  }

  async getMessage(messageId: string): Promise<GmailMessage> {
    return this.request(`/messages/${messageIdPath(messageId)}?format=full`);
  }

  // The data in the standard base64 alphabet, padding as the API sent it.
  async getAttachment(messageId: string, attachmentId: string): Promise<string> {
    const path = `/messages/${messageIdPath(messageId)}/attachments/${attachmentIdPath(attachmentId)}`;
    const answer = await this.request<{ data: string }>(path);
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
    await this.request(path, { method: 'POST', body: JSON.stringify(body) });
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
    });
    return answer.id;
  }

  async deleteDraft(draftId: string): Promise<void> {
    return this.requestVoid(`/drafts/${draftIdPath(draftId)}`, { method: 'DELETE' });
  }

  async getUserProfile(): Promise<UserProfile> {
    const response = await fetch(this.endpoints.userInfo, {
      headers: { Authorization: `Bearer ${await this.bearer()}` },
    });
    if (!response.ok) throw new Error('Failed to fetch profile');
    const answer = (await response.json()) as Record<string, unknown>;
    const profile: UserProfile = {};
    for (const key of ['email', 'name', 'picture'] as const) {
      if (typeof answer[key] === 'string') profile[key] = answer[key] as string;
    }
    return profile;
  }
}

#!/usr/bin/env node
// A stand-in for the Gmail REST API, its batch endpoint and Google's user-info endpoint, for page
// and end-to-end tests. Node 20, no dependencies, bound to 127.0.0.1 only.
//
// In process:  const fake = await startFakeGmail({ port: 0 }); … fake.origin … await fake.close();
// As a program: node tests/fakes/fake_gmail.mjs --port 0 [--parent-pid N] [--token T]
//               [--google ORIGIN] [--latency-ms N] [--cert F --key F]    prints "PORT=<n>" first;
//               ends on SIGTERM or when the parent process is gone (not on stdin close: CI has
//               no stdin).
//
// Every mailbox is reached by its own bearer token, so parallel test files share nothing:
//   POST /_fake/mailbox {account?: "primary"|"second", email?, threads?: N, htmlImages?: M, htmlMessages?: N|[N…],
//   hugeMailTables?: N, readerImages?: origin, remoteImages?: {origin, count, mails?}, unsubscribeOrigin?: origin,
//   realMail?: true}  → {token}: a fresh seeded mailbox, one of N generated threads (the first M of them
//   newsletters with images), one thread of N HTML messages (one per count of a list), one mail of N small tables, the reader's hostile
//   mail with images on that origin, one mail of `count` remote images on that origin, the agent home's
//   mail with its one-click unsubscribe link on that origin, or mail in the forms of old and odd mailers (realMail);
//   with `email` it is also that address's mailbox
//   (the default mailbox's token is --token, "fake-access-token" unless given)
// With --google, a bearer the fake does not know is asked once of that fake Google's user info:
// the answer's e-mail opens the mailbox of that address (seeded for me@ and second@example.com),
// so the tokens the app gets from a sign-in, and after every refresh, reach one mailbox.
// Control routes, each with the mailbox's "Authorization: Bearer <token>":
//   GET /_fake/log       every request the mailbox received: {method, path, headers, body, batch?,
//                        at} (`at`: when it arrived, ms since the epoch; batch parts: their batch's)
//   DELETE /_fake/log    clears it
//   GET /_fake/sent      sent and drafted messages: {kind, threadId, raw, headers, body}
//   POST /_fake/switches {route, times?, status?, body?, retryAfter?, latencyMs?, stall?, reset?}
//                        the next `times` (default 1, 0 = every) calls of `route` answer so
//                        (`retryAfter`: the Retry-After header's text with the status); a
//                        thread change or send so refused (status, reset, stall) is not made,
//                        unless `afterWork`: then it is made and only its answer lost (made
//                        `workDelayMs` later when given, as Gmail finishing a send late)
//   POST /_fake/sentSearch {lagMs}  a search by rfc822msgid: finds a message only `lagMs` after it
//                        was stored, as Gmail's index lags
//   DELETE /_fake/switches  every switch ends: Gmail answers as usual again
//   POST /_fake/batch    {partStatus?: {id: 404|429|500}, shuffle?, boundary?: plain|quoted|
//                        param-after|missing}: how batch answers are written from now on
//   POST /_fake/attachments {padding: "padded"|"unpadded"}
//   POST /_fake/deliver  {threadId?, count?}: new mail arrives in the Inbox, unread, the last
//                        newest: one message in that thread, else `count` (default 1) new
//                        threads → {threadIds}
// Routes: threads.list threads.get threads.modify threads.trash messages.get messages.send
//   attachments.get labels.list labels.get labels.patch labels.delete drafts.create drafts.list
//   drafts.get drafts.update drafts.delete drafts.send batch userinfo
import http from 'node:http';
import https from 'node:https';
import { readFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { argument, listenOnLoopback, runAsProgram } from './fake_program.mjs';
import {
  arrivingMessage,
  seedAgentHome,
  seedFor,
  seedGenerated,
  seedHtmlThread,
  seedHugeMail,
  seedPrimary,
  seedReader,
  seedRealMail,
  seedRemoteImages,
  seedSecond,
} from './fake_gmail_seed.mjs';

const systemLabels = [
  'INBOX',
  'SENT',
  'DRAFT',
  'TRASH',
  'SPAM',
  'STARRED',
  'UNREAD',
  'IMPORTANT',
  'CATEGORY_PERSONAL',
  'CATEGORY_PROMOTIONS',
];
const apiPrefix = '/gmail/v1/users/me';
const batchPath = '/batch/gmail/v1';

const errorBody = (code, message, status) => ({
  error: {
    code,
    message,
    status,
    errors: [{ message, reason: status.toLowerCase() }],
  },
});
const notFound = () => ({
  status: 404,
  body: errorBody(404, 'Requested entity was not found.', 'NOT_FOUND'),
});
const badRequest = (message) => ({
  status: 400,
  body: errorBody(400, message, 'INVALID_ARGUMENT'),
});
const unauthenticated = () => ({
  status: 401,
  body: errorBody(401, 'Request had invalid authentication credentials.', 'UNAUTHENTICATED'),
});
const partErrors = {
  404: () => notFound(),
  429: () => ({
    status: 429,
    body: errorBody(429, 'Too many concurrent requests for user.', 'RESOURCE_EXHAUSTED'),
  }),
  500: () => ({
    status: 500,
    body: errorBody(500, 'Backend Error', 'INTERNAL'),
  }),
};
const reasonPhrase = (status) => http.STATUS_CODES[status] ?? 'Unknown';

const toBase64Url = (bytes) =>
  Buffer.from(bytes).toString('base64').replace(/\+/g, '-').replace(/\//g, '_');
const unpad = (text) => text.replace(/=+$/, '');

// ---- mailbox ---------------------------------------------------------------------------------

function partText(part) {
  const charset = /charset="?([^";]+)/i.exec(
    part.headers.find(([name]) => name === 'Content-Type')?.[1] ?? '',
  )?.[1];
  return new TextDecoder(charset ?? 'utf-8').decode(part.data);
}

function snippetOf(part) {
  if (part.data && part.mimeType === 'text/plain') return partText(part).slice(0, 100);
  if (part.data && part.mimeType === 'text/html') {
    const visible = partText(part)
      .replace(/<(style|head)[^>]*>[\s\S]*?<\/\1>/gi, ' ')
      .replace(/<[^>]*>/g, ' ');
    return visible.replace(/\s+/g, ' ').trim().slice(0, 100);
  }
  for (const child of part.parts ?? []) {
    const s = snippetOf(child);
    if (s) return s;
  }
  return '';
}

class Mailbox {
  constructor(token, seed) {
    this.token = token;
    this.profile = seed.profile;
    this.log = [];
    this.sent = [];
    this.switches = [];
    this.sentSearchLagMs = 0;
    this.batch = { partStatus: {}, shuffle: false, boundary: 'plain' };
    this.attachmentPadding = 'padded';
    this.attachments = new Map();
    // Draft id → the id of the message the draft holds now; the raw text of outgoing messages.
    this.drafts = new Map();
    this.raws = new Map();
    this.messages = new Map();
    this.threads = new Map();
    this.labels = new Map(systemLabels.map((id) => [id, { id, name: id, type: 'system' }]));
    for (const label of seed.userLabels) this.labels.set(label.id, { ...label, type: 'user' });
    this.counter = 0;
    // Gmail's history: every change of a message takes the next id, and a thread's historyId is
    // that of its last change, so a list tells which threads changed since it was last read.
    this.history = 1000;
    for (const thread of seed.threads) {
      this.threads.set(thread.id, {
        id: thread.id,
        messageIds: thread.messages.map((m) => m.id),
      });
      for (const m of thread.messages) this.addMessage(thread.id, m);
    }
  }

  nextId() {
    this.counter += 1;
    return (0x19000000000000n + BigInt(this.counter)).toString(16).padStart(16, '0');
  }

  // Records a change of `thread`, of the given messages in it (none when one left the thread).
  recordChange(thread, messages) {
    this.history += 1;
    const historyId = String(this.history);
    for (const m of messages) m.historyId = historyId;
    thread.historyId = historyId;
  }

  resourcePart(spec, messageId, partId) {
    const part = {
      partId,
      mimeType: spec.mimeType,
      filename: spec.filename ?? '',
      headers: (spec.headers ?? []).map(([name, value]) => ({ name, value })),
      body: { size: spec.data?.length ?? 0 },
    };
    if (spec.data && spec.attachment) {
      const attachmentId = `ANGjdJ_${messageId}_${partId.replace(/\./g, '-')}`;
      this.attachments.set(attachmentId, { messageId, data: spec.data });
      part.body.attachmentId = attachmentId;
    } else if (spec.data) {
      part.body.data = toBase64Url(spec.data);
    }
    if (spec.parts)
      part.parts = spec.parts.map((child, i) =>
        this.resourcePart(child, messageId, partId === '' ? String(i) : `${partId}.${i}`),
      );
    return part;
  }

  addMessage(threadId, m) {
    const payload = this.resourcePart(m.body, m.id, '');
    payload.headers = [...m.headers.map(([name, value]) => ({ name, value })), ...payload.headers];
    const message = {
      id: m.id,
      threadId,
      labelIds: [...m.labels],
      // Gmail's snippets are HTML-escaped; a seed may give one as Gmail would write it.
      snippet: m.snippet ?? snippetOf(m.body),
      historyId: '',
      internalDate: String(m.internalDate),
      sizeEstimate: 1024,
      payload,
    };
    this.messages.set(m.id, message);
    this.recordChange(this.threads.get(threadId), [message]);
  }

  threadMessages(thread) {
    return thread.messageIds.map((id) => this.messages.get(id));
  }

  threadLabels(thread) {
    return new Set(this.threadMessages(thread).flatMap((m) => m.labelIds));
  }

  // Mail that arrives now, one message in `threadId` or in each of `count` new threads.
  deliver({ threadId, count = 1 }) {
    const at = Date.now();
    const into = threadId === undefined ? Array.from({ length: count }, () => null) : [threadId];
    return into.map((existing, i) => {
      const id = this.nextId();
      const tid = existing ?? id;
      if (!this.threads.has(tid)) this.threads.set(tid, { id: tid, messageIds: [] });
      this.threads.get(tid).messageIds.push(id);
      const subject = existing ? 'New message in a listed thread' : `Arrived thread ${i + 1}`;
      this.addMessage(tid, arrivingMessage(id, { subject, at: at + i, to: this.profile.email }));
      return tid;
    });
  }

  sortedThreads() {
    const last = (t) => Number(this.threadMessages(t).at(-1).internalDate);
    return [...this.threads.values()].sort((a, b) => last(b) - last(a));
  }
}

function matchesQuery(mailbox, thread, q) {
  const tokens = q.match(/from:"[^"]*"|from:\S+|"[^"]*"|\S+/g) ?? [];
  const messages = mailbox.threadMessages(thread);
  const header = (m, name) =>
    m.payload.headers.find((h) => h.name.toLowerCase() === name)?.value ?? '';
  return tokens.every((token) => {
    const lower = token.toLowerCase();
    if (lower.startsWith('in:'))
      return mailbox.threadLabels(thread).has(token.slice(3).toUpperCase());
    if (lower.startsWith('rfc822msgid:')) {
      const wanted = token.slice(12).replace(/^<|>$/g, '');
      const indexed = (m) => Date.now() >= Number(m.internalDate) + mailbox.sentSearchLagMs;
      return messages.some(
        (m) => header(m, 'message-id').replace(/^<|>$/g, '') === wanted && indexed(m),
      );
    }
    if (token.toLowerCase().startsWith('from:')) {
      const wanted = token.slice(5).replace(/^"|"$/g, '').toLowerCase();
      return messages.some((m) => header(m, 'from').toLowerCase().includes(wanted));
    }
    const word = token.replace(/^"|"$/g, '').toLowerCase();
    return messages.some((m) =>
      `${header(m, 'subject')} ${header(m, 'from')} ${m.snippet}`.toLowerCase().includes(word),
    );
  });
}

function metadataForm(message, wanted) {
  const names = wanted.map((n) => n.toLowerCase());
  return {
    id: message.id,
    threadId: message.threadId,
    labelIds: message.labelIds,
    snippet: message.snippet,
    historyId: message.historyId,
    internalDate: message.internalDate,
    payload: {
      mimeType: message.payload.mimeType,
      headers: message.payload.headers.filter((h) => names.includes(h.name.toLowerCase())),
    },
  };
}

function threadResource(mailbox, thread, query) {
  const messages = mailbox.threadMessages(thread);
  const format = query.get('format') ?? 'full';
  return {
    id: thread.id,
    snippet: messages.at(-1).snippet,
    historyId: thread.historyId,
    messages:
      format === 'metadata'
        ? messages.map((m) => metadataForm(m, query.getAll('metadataHeaders')))
        : messages,
  };
}

function labelCounts(mailbox, label) {
  const messages = [...mailbox.messages.values()].filter((m) => m.labelIds.includes(label.id));
  const threads = [...mailbox.threads.values()].filter((t) =>
    mailbox.threadLabels(t).has(label.id),
  );
  const unread = (list) => list.filter((m) => m.labelIds.includes('UNREAD')).length;
  return {
    ...label,
    messagesTotal: messages.length,
    messagesUnread: unread(messages),
    threadsTotal: threads.length,
    threadsUnread: threads.filter((t) => mailbox.threadLabels(t).has('UNREAD')).length,
  };
}

function parseRaw(raw) {
  const text = Buffer.from(raw.replace(/-/g, '+').replace(/_/g, '/'), 'base64').toString('utf8');
  const split = text.indexOf('\r\n\r\n');
  const head = split === -1 ? text : text.slice(0, split);
  // Folded lines are unfolded first, as Gmail gives header values.
  const headers = head
    .replace(/\r\n(?=[ \t])/g, '')
    .split('\r\n')
    .map((line) => {
      const colon = line.indexOf(':');
      return { name: line.slice(0, colon), value: line.slice(colon + 2) };
    });
  return {
    raw: text,
    headers,
    body: split === -1 ? '' : text.slice(split + 4),
  };
}

function modifyThread(mailbox, thread, add = [], remove = []) {
  const changed = [];
  for (const m of mailbox.threadMessages(thread)) {
    const labelIds = [...new Set([...m.labelIds.filter((l) => !remove.includes(l)), ...add])];
    if (labelIds.length !== m.labelIds.length || labelIds.some((l) => !m.labelIds.includes(l)))
      changed.push(m);
    m.labelIds = labelIds;
  }
  if (changed.length > 0) mailbox.recordChange(thread, changed);
  return {
    id: thread.id,
    messages: mailbox
      .threadMessages(thread)
      .map((m) => ({ id: m.id, threadId: m.threadId, labelIds: m.labelIds })),
  };
}

function storeOutgoing(mailbox, kind, raw, threadId) {
  const parsed = parseRaw(raw);
  const id = mailbox.nextId();
  const thread = threadId && mailbox.threads.get(threadId);
  const tid = thread ? threadId : (threadId ?? id);
  if (!thread) mailbox.threads.set(tid, { id: tid, messageIds: [] });
  mailbox.messages.set(id, {
    id,
    threadId: tid,
    labelIds: [kind === 'send' ? 'SENT' : 'DRAFT'],
    snippet: '',
    historyId: '',
    internalDate: String(Date.now()),
    sizeEstimate: raw.length,
    payload: {
      mimeType: 'multipart/alternative',
      filename: '',
      headers: parsed.headers,
      body: { size: 0 },
    },
  });
  mailbox.threads.get(tid).messageIds.push(id);
  mailbox.recordChange(mailbox.threads.get(tid), [mailbox.messages.get(id)]);
  mailbox.raws.set(id, raw);
  mailbox.sent.push({ kind, threadId: threadId ?? null, ...parsed });
  return { id, threadId: tid, labelIds: mailbox.messages.get(id).labelIds };
}

// ---- routing ---------------------------------------------------------------------------------

function dropMessage(mailbox, messageId) {
  const message = mailbox.messages.get(messageId);
  if (!message) return;
  mailbox.messages.delete(messageId);
  const thread = mailbox.threads.get(message.threadId);
  thread.messageIds = thread.messageIds.filter((m) => m !== messageId);
  if (thread.messageIds.length === 0) mailbox.threads.delete(thread.id);
  else mailbox.recordChange(thread, []);
}

const draftAnswer = (id, message) => ({
  id,
  message: { id: message.id, threadId: message.threadId, labelIds: message.labelIds },
});

// drafts.create, .list, .get, .update (PUT), .delete and .send.
function routeDrafts(mailbox, method, id, json) {
  if (id === undefined && method === 'GET')
    return {
      route: 'drafts.list',
      status: 200,
      body: {
        drafts: [...mailbox.drafts].map(([draftId, messageId]) => {
          const message = mailbox.messages.get(messageId);
          return { id: draftId, message: { id: message.id, threadId: message.threadId } };
        }),
      },
    };
  if (id === undefined && method === 'POST') {
    const request = json();
    if (!request?.message?.raw)
      return { route: 'drafts.create', ...badRequest('Missing draft message') };
    const message = storeOutgoing(mailbox, 'draft', request.message.raw, request.message.threadId);
    const draftId = `r${message.id}`;
    mailbox.drafts.set(draftId, message.id);
    return { route: 'drafts.create', status: 200, body: draftAnswer(draftId, message) };
  }
  if (id === 'send' && method === 'POST') {
    const request = json();
    const messageId = mailbox.drafts.get(request?.id);
    if (messageId === undefined) return { route: 'drafts.send', ...notFound() };
    mailbox.drafts.delete(request.id);
    const message = mailbox.messages.get(messageId);
    message.labelIds = ['SENT'];
    mailbox.recordChange(mailbox.threads.get(message.threadId), [message]);
    mailbox.sent.push({
      kind: 'send',
      threadId: message.threadId,
      ...parseRaw(mailbox.raws.get(messageId)),
    });
    return {
      route: 'drafts.send',
      status: 200,
      body: { id: message.id, threadId: message.threadId, labelIds: message.labelIds },
    };
  }
  const route = { GET: 'drafts.get', PUT: 'drafts.update', DELETE: 'drafts.delete' }[method];
  if (route === undefined || id === undefined) return { route: 'unknown', ...notFound() };
  const messageId = mailbox.drafts.get(id);
  if (messageId === undefined) return { route, ...notFound() };
  const current = mailbox.messages.get(messageId);
  if (method === 'GET') return { route, status: 200, body: { id, message: current } };
  if (method === 'DELETE') {
    mailbox.drafts.delete(id);
    dropMessage(mailbox, messageId);
    return { route, status: 204, body: undefined };
  }
  const request = json();
  if (!request?.message?.raw) return { route, ...badRequest('Missing draft message') };
  const threadId = current.threadId;
  dropMessage(mailbox, messageId);
  const message = storeOutgoing(mailbox, 'draft', request.message.raw, threadId);
  mailbox.drafts.set(id, message.id);
  return { route, status: 200, body: draftAnswer(id, message) };
}

// Answers one Gmail API call (also an inner request of a batch): {route, status, body}.
// The route of a thread change or a send, known from the request alone.
function changeRoute(method, path) {
  if (method !== 'POST') return undefined;
  const [collection, id, sub] = path.slice(apiPrefix.length).split('/').slice(1);
  if (collection === 'threads' && id !== undefined && sub !== undefined) return `threads.${sub}`;
  if (collection === 'messages' && id === 'send') return 'messages.send';
  return undefined;
}

function routeApi(mailbox, method, path, query, body) {
  const parts = path.slice(apiPrefix.length).split('/').slice(1).map(decodeURIComponent);
  const [collection, id, sub, subId] = parts;
  const json = () => {
    try {
      return body ? JSON.parse(body) : {};
    } catch {
      return undefined;
    }
  };
  if (collection === 'threads' && id === undefined && method === 'GET') {
    const labelIds = query.getAll('labelIds');
    const q = query.get('q');
    const max = Number(query.get('maxResults') ?? 100);
    const offset = query.has('pageToken')
      ? Number(Buffer.from(query.get('pageToken'), 'base64url').toString())
      : 0;
    const matching = mailbox.sortedThreads().filter((t) => {
      const labels = mailbox.threadLabels(t);
      if (labelIds.length === 0 && (labels.has('SPAM') || labels.has('TRASH'))) return false;
      return labelIds.every((l) => labels.has(l)) && (!q || matchesQuery(mailbox, t, q));
    });
    const page = matching.slice(offset, offset + max);
    const answer = { resultSizeEstimate: matching.length };
    if (page.length > 0)
      answer.threads = page.map((t) => ({
        id: t.id,
        snippet: mailbox.threadMessages(t).at(-1).snippet,
        historyId: t.historyId,
      }));
    if (offset + max < matching.length)
      answer.nextPageToken = Buffer.from(String(offset + max)).toString('base64url');
    return { route: 'threads.list', status: 200, body: answer };
  }
  if (collection === 'threads' && id !== undefined) {
    const route = sub === undefined ? 'threads.get' : `threads.${sub}`;
    const thread = mailbox.threads.get(id);
    if (!thread) return { route, ...notFound() };
    if (method === 'GET' && sub === undefined)
      return {
        route,
        status: 200,
        body: threadResource(mailbox, thread, query),
      };
    if (method === 'POST' && sub === 'modify') {
      const change = json();
      if (!change) return { route, ...badRequest('Invalid JSON payload received.') };
      return {
        route,
        status: 200,
        body: modifyThread(mailbox, thread, change.addLabelIds, change.removeLabelIds),
      };
    }
    if (method === 'POST' && sub === 'trash')
      return {
        route,
        status: 200,
        body: modifyThread(mailbox, thread, ['TRASH'], ['INBOX']),
      };
  }
  if (collection === 'messages' && id === 'send' && method === 'POST') {
    const request = json();
    if (!request?.raw)
      return {
        route: 'messages.send',
        ...badRequest(
          "'raw' RFC822 payload message string or uploading message via /upload/* URL required",
        ),
      };
    return {
      route: 'messages.send',
      status: 200,
      body: storeOutgoing(mailbox, 'send', request.raw, request.threadId),
    };
  }
  if (collection === 'messages' && id !== undefined && method === 'GET') {
    const route = sub === 'attachments' ? 'attachments.get' : 'messages.get';
    const message = mailbox.messages.get(id);
    if (!message) return { route, ...notFound() };
    if (sub === undefined) return { route, status: 200, body: message };
    const attachment = mailbox.attachments.get(subId);
    if (!attachment || attachment.messageId !== id) return { route, ...notFound() };
    const data = toBase64Url(attachment.data);
    return {
      route,
      status: 200,
      body: {
        size: attachment.data.length,
        data: mailbox.attachmentPadding === 'padded' ? data : unpad(data),
      },
    };
  }
  if (collection === 'labels' && id === undefined && method === 'GET') {
    return {
      route: 'labels.list',
      status: 200,
      body: { labels: [...mailbox.labels.values()] },
    };
  }
  if (collection === 'labels' && id !== undefined) {
    const route =
      { GET: 'labels.get', PATCH: 'labels.patch', DELETE: 'labels.delete' }[method] ?? 'labels.get';
    const label = mailbox.labels.get(id);
    if (!label) return { route, ...notFound() };
    if (method === 'GET') return { route, status: 200, body: labelCounts(mailbox, label) };
    if (label.type === 'system') return { route, ...badRequest('Invalid label id') };
    if (method === 'PATCH') {
      const change = json();
      if (typeof change?.name !== 'string') return { route, ...badRequest('Invalid label name') };
      label.name = change.name;
      return { route, status: 200, body: label };
    }
    if (method === 'DELETE') {
      mailbox.labels.delete(id);
      return { route, status: 204, body: undefined };
    }
  }
  if (collection === 'drafts') return routeDrafts(mailbox, method, id, json);
  return { route: 'unknown', ...notFound() };
}

// The inner requests of a batch body, as Google reads them: "GET <path>" after each part's headers.
function readBatchRequests(contentType, body) {
  const boundary = /boundary=("?)([^";]+)\1/i.exec(contentType)?.[2];
  if (!boundary) return null;
  const requests = [];
  for (const piece of body.split(`--${boundary}`)) {
    const headEnd = piece.indexOf('\r\n\r\n');
    if (headEnd === -1) continue;
    const contentId = /Content-ID:\s*<([^>]*)>/i.exec(piece.slice(0, headEnd))?.[1] ?? '';
    const line = piece.slice(headEnd + 4).split('\r\n')[0];
    const match = /^(GET|POST) (\S+)$/.exec(line);
    if (match) requests.push({ contentId, method: match[1], target: match[2] });
  }
  return requests;
}

function batchAnswer(mailbox, requests, receivedAt) {
  const boundary = `batch_${randomBytes(8).toString('hex')}`;
  let parts = requests.map((request, index) => {
    const url = new URL(request.target, 'http://fake');
    const id = url.pathname.slice(`${apiPrefix}/threads/`.length);
    mailbox.log.push({
      method: request.method,
      path: request.target,
      headers: {},
      body: '',
      batch: true,
      at: receivedAt,
    });
    const forced = partErrors[mailbox.batch.partStatus[id]];
    const answer = forced
      ? forced()
      : routeApi(mailbox, request.method, url.pathname, url.searchParams, '');
    const json = JSON.stringify(answer.body);
    return [
      `--${boundary}`,
      'Content-Type: application/http',
      `Content-ID: <response-${request.contentId || `item${index}`}>`,
      '',
      `HTTP/1.1 ${answer.status} ${reasonPhrase(answer.status)}`,
      'Content-Type: application/json; charset=UTF-8',
      `Content-Length: ${Buffer.byteLength(json)}`,
      '',
      json,
      '',
    ].join('\r\n');
  });
  if (mailbox.batch.shuffle) parts = parts.reverse();
  const contentType = {
    plain: `multipart/mixed; boundary=${boundary}`,
    quoted: `multipart/mixed; boundary="${boundary}"`,
    'param-after': `multipart/mixed; boundary=${boundary}; charset=UTF-8`,
    missing: 'multipart/mixed',
  }[mailbox.batch.boundary];
  return { contentType, text: `${parts.join('')}--${boundary}--\r\n` };
}

function allowedOrigin(origin) {
  if (!origin) return undefined;
  if (origin === 'app://localhost' || origin === 'null') return origin;
  return /^https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/.test(origin) ? origin : undefined;
}

// ---- server ----------------------------------------------------------------------------------

export async function startFakeGmail({
  port = 0,
  token = 'fake-access-token',
  latencyMs = 0,
  cert,
  key,
  google,
} = {}) {
  const mailboxes = new Map([[token, new Mailbox(token, seedPrimary())]]);
  // The mailbox of each e-mail address that a sign-in or a control request has opened.
  const byEmail = new Map();

  function mailboxOfEmail(email) {
    if (!byEmail.has(email)) byEmail.set(email, new Mailbox(`email:${email}`, seedFor(email)));
    return byEmail.get(email);
  }

  // An unknown bearer, asked once of the fake Google: its e-mail names the mailbox.
  async function resolveBearer(bearer) {
    if (!google) return undefined;
    try {
      const response = await fetch(`${google}/oauth2/v3/userinfo`, {
        headers: { Authorization: `Bearer ${bearer}` },
      });
      if (!response.ok) return undefined;
      const { email } = await response.json();
      if (typeof email !== 'string' || email === '') return undefined;
      const mailbox = mailboxOfEmail(email);
      mailboxes.set(bearer, mailbox);
      return mailbox;
    } catch {
      return undefined;
    }
  }
  const serverLog = [];

  const handler = (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () =>
      handle(req, res, Buffer.concat(chunks).toString('utf8')).catch((error) => {
        if (!res.headersSent) send(req, res, 500, errorBody(500, String(error), 'INTERNAL'));
      }),
    );
  };
  const server = cert
    ? https.createServer({ cert: readFileSync(cert), key: readFileSync(key) }, handler)
    : http.createServer(handler);

  function send(req, res, status, body, headers = {}) {
    const origin = allowedOrigin(req.headers.origin);
    const base = {
      Vary: 'Origin',
      ...(origin ? { 'Access-Control-Allow-Origin': origin } : {}),
    };
    if (body === undefined) {
      res.writeHead(status, { ...base, ...headers });
      res.end();
      return;
    }
    const text = typeof body === 'string' ? body : JSON.stringify(body);
    res.writeHead(status, {
      'Content-Type': 'application/json; charset=UTF-8',
      ...base,
      ...headers,
      'Content-Length': Buffer.byteLength(text),
    });
    res.end(text);
  }

  async function mailboxOf(req) {
    const match = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
    if (!match) return undefined;
    return mailboxes.get(match[1]) ?? (await resolveBearer(match[1]));
  }

  function control(req, res, url, body, mailbox) {
    if (url.pathname === '/_fake/mailbox' && req.method === 'POST') {
      const fresh = `tok_${randomBytes(12).toString('hex')}`;
      const {
        account,
        email,
        threads,
        htmlImages,
        htmlMessages,
        hugeMailTables,
        readerImages,
        remoteImages,
        unsubscribeOrigin,
        realMail,
      } = body ? JSON.parse(body) : {};
      const known = email ? seedFor(email) : account === 'second' ? seedSecond() : seedPrimary();
      let seed = known;
      if (Number.isInteger(threads)) seed = seedGenerated(threads, known.profile, { htmlImages });
      else if (htmlMessages !== undefined && [htmlMessages].flat().every(Number.isInteger))
        seed = seedHtmlThread(htmlMessages, known.profile);
      else if (Number.isInteger(hugeMailTables)) seed = seedHugeMail(hugeMailTables, known.profile);
      else if (typeof readerImages === 'string') seed = seedReader(readerImages, known.profile);
      else if (typeof remoteImages?.origin === 'string')
        seed = seedRemoteImages(
          remoteImages.origin,
          remoteImages.count,
          known.profile,
          remoteImages.mails,
        );
      else if (typeof unsubscribeOrigin === 'string')
        seed = seedAgentHome(unsubscribeOrigin, known.profile);
      else if (realMail === true) seed = seedRealMail(known.profile);
      const mailbox = new Mailbox(fresh, seed);
      mailboxes.set(fresh, mailbox);
      if (email) byEmail.set(email, mailbox);
      return send(req, res, 200, { token: fresh });
    }
    if (!mailbox) return send(req, res, 401, unauthenticated().body);
    const input = body ? JSON.parse(body) : {};
    switch (`${req.method} ${url.pathname}`) {
      case 'GET /_fake/log':
        return send(req, res, 200, mailbox.log);
      case 'DELETE /_fake/log':
        mailbox.log.length = 0;
        return send(req, res, 204, undefined);
      case 'GET /_fake/sent':
        return send(req, res, 200, mailbox.sent);
      case 'POST /_fake/switches':
        mailbox.switches.push({ times: 1, ...input });
        return send(req, res, 200, { ok: true });
      case 'POST /_fake/sentSearch':
        mailbox.sentSearchLagMs = Number(input.lagMs) || 0;
        return send(req, res, 204, undefined);
      case 'DELETE /_fake/switches':
        mailbox.switches.length = 0;
        return send(req, res, 204, undefined);
      case 'POST /_fake/batch':
        mailbox.batch = { ...mailbox.batch, ...input };
        return send(req, res, 200, { ok: true });
      case 'POST /_fake/deliver':
        if (input.threadId !== undefined && !mailbox.threads.has(input.threadId))
          return send(req, res, 404, notFound().body);
        return send(req, res, 200, { threadIds: mailbox.deliver(input) });
      case 'POST /_fake/attachments':
        mailbox.attachmentPadding = input.padding;
        return send(req, res, 200, { ok: true });
      default:
        return send(req, res, 404, { error: 'no such control route' });
    }
  }

  // The first switch for this route that still has calls left; `times: 0` never runs out.
  function takeSwitch(mailbox, route) {
    const index = mailbox.switches.findIndex((s) => s.route === route);
    if (index === -1) return undefined;
    const rule = mailbox.switches[index];
    if (rule.times > 0 && --rule.times === 0) mailbox.switches.splice(index, 1);
    return rule;
  }

  async function handle(req, res, body) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const entry = {
      method: req.method,
      path: req.url,
      headers: Object.fromEntries(
        ['authorization', 'content-type', 'origin']
          .filter((h) => req.headers[h] !== undefined)
          .map((h) => [h, req.headers[h]]),
      ),
      body,
      at: Date.now(),
    };
    serverLog.push(entry);
    if (req.method === 'OPTIONS') {
      const origin = allowedOrigin(req.headers.origin);
      return send(
        req,
        res,
        204,
        undefined,
        origin
          ? {
              'Access-Control-Allow-Headers': 'authorization, content-type',
              'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE',
              'Access-Control-Max-Age': '600',
            }
          : {},
      );
    }
    const mailbox = await mailboxOf(req);
    try {
      if (url.pathname.startsWith('/_fake/')) return control(req, res, url, body, mailbox);
    } catch {
      return send(req, res, 400, { error: 'bad control request' });
    }
    if (!mailbox) return send(req, res, 401, unauthenticated().body);
    mailbox.log.push(entry);

    const isBatch = url.pathname === batchPath && req.method === 'POST';
    const route = isBatch
      ? 'batch'
      : url.pathname === '/oauth2/v3/userinfo'
        ? 'userinfo'
        : url.pathname.startsWith(apiPrefix)
          ? undefined
          : 'unknown';
    // A change the switch refuses (a status, a reset, a stall) is not made, as with Gmail.
    const change = route === undefined ? changeRoute(req.method, url.pathname) : undefined;
    const changeRule = change ? takeSwitch(mailbox, change) : undefined;
    const refused =
      changeRule &&
      !changeRule.afterWork &&
      (changeRule.status !== undefined || changeRule.reset || changeRule.stall);
    const late = changeRule?.afterWork && changeRule.workDelayMs > 0;
    if (late)
      setTimeout(
        () => routeApi(mailbox, req.method, url.pathname, url.searchParams, body),
        changeRule.workDelayMs,
      );
    const answer =
      route === undefined && !refused && !late
        ? routeApi(mailbox, req.method, url.pathname, url.searchParams, body)
        : undefined;
    const rule = change ? changeRule : takeSwitch(mailbox, route ?? answer.route);
    const wait = (rule?.latencyMs ?? 0) + latencyMs;
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    if (rule?.stall) return; // the socket stays open until the client gives up or close() runs
    if (rule?.reset) return req.socket.destroy();
    if (rule?.status !== undefined)
      return send(
        req,
        res,
        rule.status,
        rule.body ?? errorBody(rule.status, reasonPhrase(rule.status), 'SWITCHED'),
        rule.retryAfter === undefined
          ? {}
          : { 'Retry-After': rule.retryAfter, 'Access-Control-Expose-Headers': 'Retry-After' },
      );

    if (route === 'userinfo') return send(req, res, 200, mailbox.profile);
    if (route === 'unknown') return send(req, res, 404, notFound().body);
    if (route === 'batch') {
      const requests = readBatchRequests(req.headers['content-type'] ?? '', body);
      if (!requests) return send(req, res, 400, badRequest('Missing boundary').body);
      const { contentType, text } = batchAnswer(mailbox, requests, entry.at);
      return send(req, res, 200, text, { 'Content-Type': contentType });
    }
    return send(req, res, answer.status, answer.body);
  }

  const listening = await listenOnLoopback(server, port);
  return {
    port: listening.port,
    origin: `${cert ? 'https' : 'http'}://127.0.0.1:${listening.port}`,
    token,
    log: serverLog,
    close: listening.close,
  };
}

runAsProgram(import.meta.url, 'fake_gmail', (args) =>
  startFakeGmail({
    port: Number(argument(args, '--port') ?? 0),
    token: argument(args, '--token') ?? 'fake-access-token',
    latencyMs: Number(argument(args, '--latency-ms') ?? 0),
    cert: argument(args, '--cert'),
    key: argument(args, '--key'),
    google: argument(args, '--google'),
  }),
);

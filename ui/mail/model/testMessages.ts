// Builders of Gmail message resources for the model's tests: bodies are given as bytes or text and
// stored base64url, as the API sends them.
import { bytesToBase64Url } from '../../shell/base64';
import type { GmailMessage, GmailMessagePart } from './types';

type Headers = Record<string, string>;

const headerList = (headers: Headers) =>
  Object.entries(headers).map(([name, value]) => ({ name, value }));

export function part(
  mimeType: string,
  body: string | Uint8Array | { attachmentId: string; size?: number } | undefined,
  headers: Headers = {},
  extra: Partial<GmailMessagePart> = {},
): GmailMessagePart {
  const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : body;
  const resourceBody =
    // ArrayBuffer.isView, not instanceof: under jsdom, TextEncoder's arrays come from another realm.
    bytes !== undefined && ArrayBuffer.isView(bytes)
      ? { size: bytes.length, data: bytesToBase64Url(bytes as Uint8Array) }
      : {
          size: body && typeof body === 'object' ? ((body as { size?: number }).size ?? 0) : 0,
          ...(body as object),
        };
  return { mimeType, filename: '', headers: headerList(headers), body: resourceBody, ...extra };
}

export function multipart(
  mimeType: string,
  parts: GmailMessagePart[],
  headers: Headers = {},
): GmailMessagePart {
  return { mimeType, filename: '', headers: headerList(headers), body: { size: 0 }, parts };
}

export function message(
  headers: Headers,
  payload: GmailMessagePart = part('text/plain', ''),
  extra: Partial<GmailMessage> = {},
): GmailMessage {
  return {
    id: 'm1',
    threadId: 't1',
    internalDate: '1700000000000',
    ...extra,
    payload: { ...payload, headers: [...headerList(headers), ...(payload.headers ?? [])] },
  };
}

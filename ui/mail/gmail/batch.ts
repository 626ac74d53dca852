import { mimeParam } from '../model/mimeParam';
import { trimWs } from '../model/text';
import type { GmailThread } from '../model/types';

export const metadataQuery = 'format=metadata&metadataHeaders=From&metadataHeaders=Subject';

// The multipart/mixed body asking for the metadata of each thread; `ids` are already checked and
// path-encoded by the caller.
export function buildBatchBody(ids: readonly string[], boundary: string): string {
  const parts = ids.map(
    (id, i) =>
      [
        `--${boundary}`,
        'Content-Type: application/http',
        `Content-ID: <item${i}>`,
        '',
        `GET /gmail/v1/users/me/threads/${id}?${metadataQuery}`,
      ].join('\r\n') + '\r\n',
  );
  return `${parts.join('\r\n')}\r\n--${boundary}--`;
}

const blankLine = '\r\n\r\n';

// Threads of a batch answer by their id. Answer parts that carry no thread (an inner 404 or 429, a part
// that does not parse) are left out; the caller keeps what it had for those ids.
export function parseBatchResponse(contentType: string, text: string): Map<string, GmailThread> {
  const boundary = mimeParam(contentType, 'boundary');
  if (!boundary) throw new Error('No boundary in batch response');
  const threads = new Map<string, GmailThread>();
  for (const rawPart of text.split(`--${boundary}`)) {
    const part = trimWs(rawPart);
    if (part === '' || part === '--') continue;
    const partHeadersEnd = part.indexOf(blankLine);
    if (partHeadersEnd === -1) continue;
    const httpHeadersEnd = part.indexOf(blankLine, partHeadersEnd + blankLine.length);
    if (httpHeadersEnd === -1) continue;
    let parsed: unknown;
    try {
      parsed = JSON.parse(trimWs(part.slice(httpHeadersEnd + blankLine.length)));
    } catch {
      continue;
    }
    if (
      typeof parsed === 'object' &&
      parsed !== null &&
      typeof (parsed as GmailThread).id === 'string'
    ) {
      threads.set((parsed as GmailThread).id, parsed as GmailThread);
    }
  }
  return threads;
}

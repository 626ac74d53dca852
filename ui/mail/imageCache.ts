// One page-wide cache of the data URLs of a mail's inline images, shared by every mail frame: a
// thread opened again shows them before the first paint. (Remote images are kept by the core,
// which serves them to the frame itself.) Ordered by recency (a Map keeps insertion order, so the
// first key is the least recently used). Bounded by count and by the text it holds: a hundred and
// twenty large images would otherwise keep gigabytes of base64 alive.

const imageCacheLimit = 120;
const imageCacheBudget = 64 * 1024 * 1024;
// Larger images are fetched every time rather than crowding out everything else.
const imageCacheEntryLimit = 4 * 1024 * 1024;

const entries = new Map<string, string>();
let storedLength = 0;

export const cidImageKey = (messageId: string, attachmentId: string) =>
  `c:${messageId}:${attachmentId}`;

export function imageCacheGet(key: string): string | undefined {
  const value = entries.get(key);
  if (value === undefined) return undefined;
  entries.delete(key);
  entries.set(key, value);
  return value;
}

export function imageCachePut(key: string, dataUrl: string): void {
  const previous = entries.get(key);
  if (previous !== undefined) {
    entries.delete(key);
    storedLength -= previous.length;
  }
  if (dataUrl.length > imageCacheEntryLimit) return;
  entries.set(key, dataUrl);
  storedLength += dataUrl.length;
  for (const [oldest, value] of entries) {
    if (entries.size <= imageCacheLimit && storedLength <= imageCacheBudget) break;
    entries.delete(oldest);
    storedLength -= value.length;
  }
}

export function imageCacheClearForTests(): void {
  entries.clear();
  storedLength = 0;
}

export function isRemoteUrl(url: string): boolean {
  return /^(https?:\/\/|\/\/)/i.test(url);
}

// The core accepts only lower-case http and https schemes, as URLs are written once parsed.
export function normaliseRemoteUrl(url: string): string {
  const trimmed = url.trim();
  if (trimmed.startsWith('//')) return `https:${trimmed}`;
  return trimmed.replace(/^https?:/i, (scheme) => scheme.toLowerCase());
}

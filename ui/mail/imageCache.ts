// One page-wide cache of finished image data URLs, shared by every mail frame: a thread opened
// again shows its images before the first paint. Ordered by recency (a Map keeps insertion order,
// so the first key is the least recently used). Bounded by count and by the text it holds: a
// hundred and twenty large images would otherwise keep gigabytes of base64 alive.
import { call } from '../shell/commands';

const imageCacheLimit = 120;
const imageCacheBudget = 64 * 1024 * 1024;
// Larger images are fetched every time rather than crowding out everything else.
const imageCacheEntryLimit = 4 * 1024 * 1024;

const entries = new Map<string, string>();
let storedLength = 0;

export const remoteImageKey = (url: string) => `r:${normaliseRemoteUrl(url)}`;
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

// A failure of any kind (the core refuses private addresses, non-images, oversized answers) gives
// nothing and is never cached, so the next rendering tries again.
async function fetchRemoteImage(url: string): Promise<string | undefined> {
  try {
    const image = await call('fetch_remote_image', { url: normaliseRemoteUrl(url) });
    return `data:${image.mimeType};base64,${image.base64}`;
  } catch {
    return undefined;
  }
}

export async function fetchRemoteImageCached(url: string): Promise<string | undefined> {
  const key = remoteImageKey(url);
  const cached = imageCacheGet(key);
  if (cached !== undefined) return cached;
  const fetched = await fetchRemoteImage(url);
  if (fetched !== undefined) imageCachePut(key, fetched);
  return fetched;
}

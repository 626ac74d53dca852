// Images whose bytes are not on the page never load by themselves: before a body is sanitised,
// every such image gets a transparent placeholder and a mark saying what is missing; once the frame
// has loaded, the resolver fetches the bytes (remote ones through the core, inline ones through the
// mailbox) and puts them in place.
import {
  attrNames,
  getAttr,
  hasAttr,
  outerHtmlOf,
  parseHtmlDocument,
  queryAll,
  removeAttr,
  rootElementOf,
  setAttr,
} from '../shell/parsedHtml';
import type { PendingCidImage } from './model/types';
import {
  cidImageKey,
  fetchRemoteImageCached,
  imageCacheGet,
  imageCachePut,
  isRemoteUrl,
  remoteImageKey,
} from './imageCache';

export const transparentPixel =
  'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

const markPrefix = 'data-tlm-';
const remoteMark = 'data-tlm-remote';
const cidAttachmentMark = 'data-tlm-cid-att';
const cidMessageMark = 'data-tlm-cid-msg';
const cidMimeMark = 'data-tlm-cid-mime';
const backgroundMark = 'data-tlm-bg-attr';
const styleMark = 'data-tlm-bg-style';

export interface DeferredHtml {
  html: string;
  hasDeferred: boolean;
}

export type DownloadAttachmentBytes = (messageId: string, attachmentId: string) => Promise<string>;

function cssUrls(style: string): string[] {
  return [...style.matchAll(/url\(\s*['"]?([^'")]*)['"]?\s*\)/gi)].map((match) => match[1].trim());
}

const isTrackingSize = (img: Element) =>
  ['width', 'height'].some((name) => {
    const value = getAttr(img, name);
    return value === '0' || value === '1';
  });

function firstSrcsetUrl(srcset: string): string {
  return (srcset.split(',')[0] ?? '').trim().split(/\s+/)[0] ?? '';
}

function replaceAll(text: string, replacements: ReadonlyMap<string, string>): string {
  let result = text;
  for (const [url, dataUrl] of replacements) result = result.split(url).join(dataUrl);
  return result;
}

// Tag and attribute names reach the parser as written (case aside), so a body without any of these
// words has no image, background, style or mark of ours, and is not parsed at all. "<im" also
// covers "<image", which the parser turns into an image.
const mayNeedDeferral = /<im|background|style|data-tlm-/i;

// Synchronous, over an inert parsed document (nothing in it loads). A body that needed no change
// is handed back as the very same string.
export function deferEmailImages(
  html: string,
  pendingCidImages: readonly PendingCidImage[] = [],
): DeferredHtml {
  if (!mayNeedDeferral.test(html)) return { html, hasDeferred: false };
  const doc = parseHtmlDocument(html);
  const pendingByCid = new Map(pendingCidImages.map((image) => [image.cid, image]));
  let changed = false;
  let deferred = false;

  // Marks are ours alone: a mail that brings its own would steer the resolver.
  for (const element of queryAll(doc, '*')) {
    for (const name of attrNames(element)) {
      if (name.startsWith(markPrefix)) {
        removeAttr(element, name);
        changed = true;
      }
    }
  }

  for (const img of queryAll(doc, 'img')) {
    // Tracking pixels are hidden by the frame's style, but a hidden image still loads.
    if (isTrackingSize(img)) {
      if (getAttr(img, 'src') !== transparentPixel || hasAttr(img, 'srcset')) {
        setAttr(img, 'src', transparentPixel);
        removeAttr(img, 'srcset');
        changed = true;
      }
      continue;
    }
    let src = (getAttr(img, 'src') ?? '').trim();
    const srcset = getAttr(img, 'srcset');
    if (srcset !== null) {
      if (src === '') src = firstSrcsetUrl(srcset);
      removeAttr(img, 'srcset');
      changed = true;
    }
    if (src.startsWith('cid:')) {
      const cid = src.slice(4).replace(/^</, '').replace(/>$/, '');
      const pending = pendingByCid.get(cid);
      if (!pending) continue;
      changed = true;
      const cached = imageCacheGet(cidImageKey(pending.messageId, pending.attachmentId));
      if (cached !== undefined) {
        setAttr(img, 'src', cached);
      } else {
        setAttr(img, 'src', transparentPixel);
        setAttr(img, cidAttachmentMark, pending.attachmentId);
        setAttr(img, cidMessageMark, pending.messageId);
        setAttr(img, cidMimeMark, pending.mimeType);
        deferred = true;
      }
    } else if (isRemoteUrl(src)) {
      changed = true;
      const cached = imageCacheGet(remoteImageKey(src));
      if (cached !== undefined) {
        setAttr(img, 'src', cached);
      } else {
        setAttr(img, 'src', transparentPixel);
        setAttr(img, remoteMark, src);
        deferred = true;
      }
    } else if (srcset !== null) {
      setAttr(img, 'src', src);
    }
  }

  for (const element of queryAll(doc, '[background]')) {
    const value = (getAttr(element, 'background') ?? '').trim();
    if (!isRemoteUrl(value)) continue;
    changed = true;
    const cached = imageCacheGet(remoteImageKey(value));
    if (cached !== undefined) {
      setAttr(element, 'background', cached);
    } else {
      setAttr(element, backgroundMark, value);
      removeAttr(element, 'background');
      deferred = true;
    }
  }

  for (const element of queryAll(doc, '[style]')) {
    const style = getAttr(element, 'style') ?? '';
    const remote = cssUrls(style).filter(isRemoteUrl);
    if (remote.length === 0) continue;
    changed = true;
    const cached = new Map<string, string>();
    for (const url of remote) {
      const hit = imageCacheGet(remoteImageKey(url));
      if (hit !== undefined) cached.set(url, hit);
    }
    setAttr(element, 'style', replaceAll(style, cached));
    if (remote.some((url) => !cached.has(url))) {
      setAttr(element, styleMark, style);
      deferred = true;
    }
  }

  if (!changed) return { html, hasDeferred: false };
  const root = rootElementOf(doc);
  return { html: root === null ? html : outerHtmlOf(root), hasDeferred: deferred };
}

async function resolveCidImage(
  img: Element,
  downloadAttachment: DownloadAttachmentBytes | undefined,
): Promise<boolean> {
  const attachmentId = getAttr(img, cidAttachmentMark) ?? '';
  const messageId = getAttr(img, cidMessageMark) ?? '';
  const mimeType = getAttr(img, cidMimeMark) || 'image/png';
  for (const mark of [cidAttachmentMark, cidMessageMark, cidMimeMark]) removeAttr(img, mark);
  if (!downloadAttachment || attachmentId === '' || messageId === '') return false;
  const key = cidImageKey(messageId, attachmentId);
  let dataUrl = imageCacheGet(key);
  if (dataUrl === undefined) {
    try {
      dataUrl = `data:${mimeType};base64,${await downloadAttachment(messageId, attachmentId)}`;
    } catch {
      return false;
    }
    imageCachePut(key, dataUrl);
  }
  setAttr(img, 'src', dataUrl);
  return true;
}

async function resolveStyle(element: Element, style: string): Promise<boolean> {
  const remote = cssUrls(style).filter(isRemoteUrl);
  const fetched = await Promise.all(remote.map((url) => fetchRemoteImageCached(url)));
  const replacements = new Map<string, string>();
  remote.forEach((url, index) => {
    const dataUrl = fetched[index];
    if (dataUrl !== undefined) replacements.set(url, dataUrl);
  });
  if (replacements.size === 0) return false;
  setAttr(element, 'style', replaceAll(style, replacements));
  return true;
}

function takeMark(element: Element, mark: string): string {
  const value = getAttr(element, mark) ?? '';
  removeAttr(element, mark);
  return value;
}

// Every fetch starts before any is awaited (the core limits how many run at once); completes once
// all have settled and never rejects. `onResolved` runs after each image put in place.
export async function resolveDeferredImages(
  doc: Document,
  options: { downloadAttachment?: DownloadAttachmentBytes; onResolved?: () => void } = {},
): Promise<void> {
  const { downloadAttachment, onResolved } = options;
  const placed = (done: boolean) => {
    if (done) onResolved?.();
  };
  const work: Promise<unknown>[] = [];

  for (const img of queryAll(doc, `img[${remoteMark}]`)) {
    const url = takeMark(img, remoteMark);
    work.push(
      fetchRemoteImageCached(url).then((dataUrl) => {
        if (dataUrl !== undefined) setAttr(img, 'src', dataUrl);
        placed(dataUrl !== undefined);
      }),
    );
  }
  for (const img of queryAll(doc, `img[${cidAttachmentMark}]`)) {
    work.push(resolveCidImage(img, downloadAttachment).then(placed));
  }
  for (const element of queryAll(doc, `[${backgroundMark}]`)) {
    const url = takeMark(element, backgroundMark);
    work.push(
      fetchRemoteImageCached(url).then((dataUrl) => {
        if (dataUrl !== undefined) setAttr(element, 'background', dataUrl);
        placed(dataUrl !== undefined);
      }),
    );
  }
  for (const element of queryAll(doc, `[${styleMark}]`)) {
    work.push(resolveStyle(element, takeMark(element, styleMark)).then(placed));
  }
  await Promise.allSettled(work);
}

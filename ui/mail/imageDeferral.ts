// Images whose bytes are not on the page never load by themselves: before a body is sanitised,
// every such image gets a transparent placeholder and a mark saying what is missing; once the frame
// has loaded, the resolver fetches the bytes (remote ones through the core, up to the mail's
// budget, inline ones through the mailbox) and puts them in place.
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
import { cidImageKey, imageCacheGet, imageCachePut, isRemoteUrl } from './imageCache';
import { MailImageLoader, type ImageWork } from './remoteImages';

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
      setAttr(img, 'src', transparentPixel);
      setAttr(img, remoteMark, src);
      deferred = true;
    } else if (srcset !== null) {
      setAttr(img, 'src', src);
    }
  }

  for (const element of queryAll(doc, '[background]')) {
    const value = (getAttr(element, 'background') ?? '').trim();
    if (!isRemoteUrl(value)) continue;
    changed = true;
    setAttr(element, backgroundMark, value);
    removeAttr(element, 'background');
    deferred = true;
  }

  for (const element of queryAll(doc, '[style]')) {
    const style = getAttr(element, 'style') ?? '';
    if (!cssUrls(style).some(isRemoteUrl)) continue;
    changed = true;
    setAttr(element, styleMark, style);
    deferred = true;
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

function takeMark(element: Element, mark: string): string {
  const value = getAttr(element, mark) ?? '';
  removeAttr(element, mark);
  return value;
}

// Every inline image's download starts before any is awaited; the remote images go to the mail's
// loader, which fetches them up to its budget (a loader of its own when none is given). Completes
// once everything started has settled and the loader has stopped, and never rejects. `onResolved`
// runs after each image put in place.
export async function resolveDeferredImages(
  doc: Document,
  options: {
    downloadAttachment?: DownloadAttachmentBytes;
    onResolved?: () => void;
    images?: MailImageLoader;
  } = {},
): Promise<void> {
  const { downloadAttachment, onResolved, images = new MailImageLoader() } = options;
  const placed = (done: boolean) => {
    if (done) onResolved?.();
    return done;
  };
  const remote: ImageWork[] = [];
  const work: Promise<unknown>[] = [];

  // In document order, which is the order the budget goes by; each URL of a style is an image of
  // its own.
  for (const element of queryAll(doc, `[${remoteMark}], [${backgroundMark}], [${styleMark}]`)) {
    const notShown = (words: string) => sayWhyNotShown(element, words);
    if (element.nodeName === 'IMG' && hasAttr(element, remoteMark)) {
      remote.push({
        url: takeMark(element, remoteMark),
        place: (src) => {
          // A large picture is decoded off the page's thread, which would otherwise stall on it.
          setAttr(element, 'decoding', 'async');
          return placed(setFound(element, 'src', src));
        },
        notShown,
      });
    }
    if (hasAttr(element, backgroundMark)) {
      remote.push({
        url: takeMark(element, backgroundMark),
        place: (src) => placed(setFound(element, 'background', src)),
        notShown,
      });
    }
    if (hasAttr(element, styleMark)) {
      const style = takeMark(element, styleMark);
      const found = new Map<string, string>();
      for (const url of new Set(cssUrls(style).filter(isRemoteUrl))) {
        remote.push({
          url,
          place: (src) => {
            found.set(url, src);
            return placed(setFound(element, 'style', replaceAll(style, found)));
          },
          notShown,
        });
      }
    }
  }
  for (const img of queryAll(doc, `img[${cidAttachmentMark}]`)) {
    work.push(resolveCidImage(img, downloadAttachment).then(placed));
  }
  work.push(images.add(remote));
  await Promise.allSettled(work);
}

// An image refused for its size keeps its placeholder, which says why when pointed at (and to a
// screen reader).
function sayWhyNotShown(element: Element, words: string): void {
  setAttr(element, 'title', words);
  if (element.nodeName === 'IMG') setAttr(element, 'alt', words);
}

function setFound(element: Element, name: string, value: string | undefined): boolean {
  if (value === undefined) return false;
  setAttr(element, name, value);
  return true;
}

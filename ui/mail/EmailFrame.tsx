// One message's HTML body in a sandboxed frame of its own height. Nothing in the mail loads or runs
// by itself: images wait behind placeholders until the core or the mailbox brings their bytes, the
// only script is the link bridge, and a clicked link opens in the browser. A long body shows its
// first piece (a clipped one in parts, one per task); the rest follows on request, one piece per
// task, so the page keeps answering keys.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
} from 'react';
import type { PendingCidImage } from './model/types';
import { emailFrameDocument, sanitizeEmailHtml, stripDocumentWrapper } from './emailHtml';
import { acceptEmailLinkMessage, openEmailLink } from './emailLinkBridge';
import { framePieces, openingPieces } from './htmlPieces';
import {
  FrameHeightTracker,
  fixLightText,
  frameShortcutKeys,
  type MeasureCause,
} from './frameHelpers';
import { activatesFocused, isTypingTarget, metaHeld, trackSuper } from '../shell/keys';
import {
  deferEmailImages,
  resolveDeferredImages,
  type DownloadAttachmentBytes,
} from './imageDeferral';
import { MailImageLoader } from './remoteImages';

const frameReadyTimeout = 2_500;

export interface EmailFrameProps {
  html: string;
  maxWidth?: number | string;
  margin?: string;
  onShortcut?: (key: string) => void;
  pendingCidImages?: PendingCidImage[];
  downloadAttachment?: DownloadAttachmentBytes;
}

const noPendingImages: PendingCidImage[] = [];

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

const linkTextLimit = 2_000;

// The URL a link in the mail goes to, as the bridge would open it: the anchor's resolved address,
// not its text.
function linkTarget(node: EventTarget | null): string | null {
  for (let at = node as Element | null; at?.nodeName; at = at.parentElement) {
    if (at.nodeName !== 'A') continue;
    const href = (at as HTMLAnchorElement).href;
    return href ? href.slice(0, linkTextLimit) : null;
  }
  return null;
}

// Clicks the bridge leaves alone would navigate the frame: SVG anchors and image-map areas. The
// frame's policy stops the navigation, but the blocked load still replaces the mail.
function stopNonBridgeNavigation(event: MouseEvent): void {
  for (let at = event.target as Element | null; at; at = at.parentElement) {
    if (at.nodeName === 'A') return;
    if (at.nodeName === 'a' || at.nodeName === 'AREA') {
      event.preventDefault();
      return;
    }
  }
}

export function EmailFrame({
  html,
  maxWidth = 850,
  margin = '1rem auto 0',
  onShortcut,
  pendingCidImages = noPendingImages,
  downloadAttachment,
}: EmailFrameProps) {
  // Every part the frame can show, and how many of them it shows without being asked.
  const parts = useMemo(() => {
    const [first, ...later] = framePieces(html);
    const opening = openingPieces(first, later.length > 0);
    return { all: [...opening, ...later], opening: opening.length };
  }, [html]);
  const deferred = useMemo(
    () => deferEmailImages(parts.all[0], pendingCidImages),
    [parts, pendingCidImages],
  );
  // A clipped mail is cleaned in a task of its own, after the reader's render, and the frame comes
  // once it is; any other mail is cleaned as it renders, and its frame shows at once.
  const cleanLater = parts.all.length > 1;
  const cleanedNow = useMemo(
    () => (cleanLater ? undefined : sanitizeEmailHtml(stripDocumentWrapper(deferred.html))),
    [cleanLater, deferred.html],
  );
  const [cleanedLater, setCleanedLater] = useState<{ source: string; html: string }>();
  useEffect(() => {
    if (!cleanLater) return;
    let dropped = false;
    void nextTask().then(() => {
      if (dropped) return;
      const source = deferred.html;
      setCleanedLater({
        source,
        html: sanitizeEmailHtml(stripDocumentWrapper(source)),
      });
    });
    return () => {
      dropped = true;
    };
  }, [cleanLater, deferred.html]);
  const sanitized =
    cleanedNow ?? (cleanedLater?.source === deferred.html ? cleanedLater.html : undefined);
  const srcDoc = useMemo(
    () => (sanitized === undefined ? undefined : emailFrameDocument(sanitized)),
    [sanitized],
  );

  const frameRef = useRef<HTMLIFrameElement>(null);
  const [height, setHeight] = useState(0);
  const [ready, setReady] = useState(!deferred.hasDeferred);
  // One per document shown: a finish of an earlier document's wait is dropped.
  const generation = useRef(0);
  const attached = useRef(new WeakSet<Document>());
  const tracker = useRef(new FrameHeightTracker());
  // Where the later pieces go, each in a block of its own: one added piece then lays out alone,
  // and the body's own children, which the frame's style looks at, stay those of the first piece.
  const rest = useRef<{ doc: Document; box: HTMLElement } | null>(null);
  // The remote images of the document shown, with the one budget of the mail for all its pieces.
  const images = useRef<MailImageLoader | null>(null);
  const [imagesWaiting, setImagesWaiting] = useState(0);
  const latest = useRef({
    onShortcut,
    downloadAttachment,
    pendingCidImages,
    hasDeferred: deferred.hasDeferred,
  });
  latest.current = {
    onShortcut,
    downloadAttachment,
    pendingCidImages,
    hasDeferred: deferred.hasDeferred,
  };
  // The parts in the frame's document, whether it has loaded, and whether the whole body is asked for.
  const [partsShown, setPartsShown] = useState(1);
  const [frameLoaded, setFrameLoaded] = useState(false);
  const [wantWhole, setWantWhole] = useState(false);

  // The target of the link under the pointer, else of the focused one, shown below the mail.
  const [hoveredLink, setHoveredLink] = useState<string | null>(null);
  const [focusedLink, setFocusedLink] = useState<string | null>(null);
  const shownLink = hoveredLink ?? focusedLink;

  const [shownDoc, setShownDoc] = useState(srcDoc);
  if (shownDoc !== srcDoc) {
    setShownDoc(srcDoc);
    setHeight(0);
    setReady(!deferred.hasDeferred);
    setPartsShown(1);
    setFrameLoaded(false);
    setWantWhole(false);
    setImagesWaiting(0);
    setHoveredLink(null);
    setFocusedLink(null);
  }
  // In the commit itself, not after paint: the frame's load is a task of its own that may run
  // before React's passive effects on a busy machine, and would then be taken for a load of the
  // earlier document, leaving a mail with deferred images unshown.
  useLayoutEffect(() => {
    generation.current += 1;
    tracker.current = new FrameHeightTracker();
    return () => {
      generation.current += 1;
    };
  }, [srcDoc]);

  // A key pressed inside the mail. The review panel takes its own keys by name; elsewhere the page
  // hears the press as one made outside the mail, so the reader's keys and the frame's still work.
  // Enter or Space on a focused link is the link's, which opens it as a click does.
  const onFrameKeyDown = useCallback((event: KeyboardEvent) => {
    if (isTypingTarget(event.target) || event.altKey || activatesFocused(event)) return;
    const shortcut = latest.current.onShortcut;
    if (shortcut) {
      const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
      if (metaHeld(event) || !frameShortcutKeys.has(key)) return;
      event.preventDefault();
      shortcut(key);
      return;
    }
    const { key, code, ctrlKey, metaKey, shiftKey } = event;
    const passed = new KeyboardEvent('keydown', {
      key,
      code,
      ctrlKey,
      metaKey,
      shiftKey,
      cancelable: true,
    });
    window.dispatchEvent(passed);
    if (passed.defaultPrevented) event.preventDefault();
  }, []);

  const measure = useCallback((cause: MeasureCause) => {
    const doc = frameRef.current?.contentDocument;
    if (!doc?.documentElement) return;
    const next = tracker.current.measure(doc.documentElement.scrollHeight, cause);
    if (next !== undefined) setHeight(next);
  }, []);

  const handleFrameLoad = useCallback(() => {
    const frame = frameRef.current;
    const doc = frame?.contentDocument;
    if (!frame || !doc?.body) return;
    measure('load');
    if (attached.current.has(doc)) return;
    attached.current.add(doc);
    setFrameLoaded(true);

    fixLightText(doc);
    doc.documentElement.tabIndex = -1;
    doc.body.tabIndex = -1;
    const frameWindow = frame.contentWindow;
    if (frameWindow) trackSuper(frameWindow);
    doc.addEventListener('pointerdown', () => frameWindow?.focus(), true);
    doc.addEventListener('click', stopNonBridgeNavigation, true);
    doc.addEventListener('keydown', onFrameKeyDown, true);
    doc.addEventListener('mouseover', (event) => setHoveredLink(linkTarget(event.target)));
    doc.addEventListener('mouseout', (event) => setHoveredLink(linkTarget(event.relatedTarget)));
    doc.addEventListener('focusin', (event) => setFocusedLink(linkTarget(event.target)));
    doc.addEventListener('focusout', (event) => setFocusedLink(linkTarget(event.relatedTarget)));
    for (const img of doc.querySelectorAll('img')) {
      img.addEventListener('load', () => measure('image'));
    }
    const frameGlobals = frameWindow as (Window & typeof globalThis) | null;
    const Observer = frameGlobals?.ResizeObserver ?? window.ResizeObserver;
    if (Observer) new Observer(() => measure('resize')).observe(doc.body);
    measure('load');

    const wait = generation.current;
    images.current = new MailImageLoader((waiting) => {
      if (wait === generation.current) setImagesWaiting(waiting);
    });
    if (!latest.current.hasDeferred) return;
    let finished = false;
    const finish = () => {
      if (finished || wait !== generation.current) return;
      finished = true;
      measure('image');
      setReady(true);
    };
    const timer = setTimeout(finish, frameReadyTimeout);
    void resolveDeferredImages(doc, {
      downloadAttachment: latest.current.downloadAttachment,
      onResolved: () => measure('image'),
      images: images.current,
    }).then(() => {
      clearTimeout(timer);
      finish();
    });
  }, [measure, onFrameKeyDown]);

  // One part per task, each added part asking for the next, until the parts wanted are shown.
  const partsWanted = wantWhole ? parts.all.length : parts.opening;
  useEffect(() => {
    if (!frameLoaded || partsShown >= partsWanted) return;
    const wait = generation.current;
    let dropped = false;
    void nextTask().then(() => {
      const doc = frameRef.current?.contentDocument;
      if (dropped || wait !== generation.current || !doc?.body) return;
      appendPiece(doc, parts.all[partsShown]);
    });
    return () => {
      dropped = true;
    };
    // appendPiece reads the props it needs through `latest`.
  }, [frameLoaded, partsShown, partsWanted, parts]);
  const piecesLeft = wantWhole ? parts.all.length - partsShown : undefined;
  const showing = piecesLeft !== undefined && piecesLeft > 0;

  // One more piece of the body at the end of the frame's document, on the same road as the first.
  const appendPiece = (doc: Document, piece: string) => {
    const { pendingCidImages: pending, downloadAttachment: download } = latest.current;
    const pieceDeferred = deferEmailImages(piece, pending);
    const template = doc.createElement('template');
    template.innerHTML = sanitizeEmailHtml(stripDocumentWrapper(pieceDeferred.html));
    const added = [...template.content.querySelectorAll('*')];
    if (rest.current?.doc !== doc) {
      rest.current = { doc, box: doc.createElement('div') };
      doc.body.append(rest.current.box);
    }
    const block = doc.createElement('div');
    block.append(template.content);
    rest.current.box.append(block);
    fixLightText(doc, added);
    for (const element of added) {
      if (element.nodeName === 'IMG') element.addEventListener('load', () => measure('image'));
    }
    if (pieceDeferred.hasDeferred) {
      void resolveDeferredImages(doc, {
        downloadAttachment: download,
        onResolved: () => measure('image'),
        images: images.current ?? undefined,
      });
    }
    measure('load');
    setPartsShown((count) => count + 1);
  };

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const url = acceptEmailLinkMessage(event, frameRef.current?.contentWindow);
      if (url !== undefined) openEmailLink(url);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, []);

  // A clipped mail shows once its opening parts are all in, so nothing moves under the pointer.
  const shown = height > 0 && ready && partsShown >= parts.opening;
  const box: CSSProperties = { maxWidth, margin, minHeight: shown ? undefined : 120 };
  return (
    <div className="email-frame" style={box} data-pieces-left={showing ? piecesLeft : undefined}>
      {!shown && <div className="email-frame-loading">Loading...</div>}
      <div className="email-frame-inner" style={{ opacity: shown ? 1 : 0 }}>
        {srcDoc !== undefined && (
          <iframe
            ref={frameRef}
            srcDoc={srcDoc}
            sandbox="allow-same-origin allow-scripts"
            scrolling="no"
            title="Email content"
            onLoad={handleFrameLoad}
            style={{ height }}
          />
        )}
      </div>
      {shownLink !== null && (
        <div className="email-frame-link-dock">
          <div className="email-frame-link" role="status">
            {shownLink}
          </div>
        </div>
      )}
      {shown && imagesWaiting > 0 && (
        <button
          type="button"
          className="email-frame-more-images"
          onClick={() => void images.current?.more()}
        >
          Load more images
        </button>
      )}
      {shown && parts.all.length > parts.opening && !wantWhole && (
        <button type="button" className="email-frame-whole" onClick={() => setWantWhole(true)}>
          Show the whole message
        </button>
      )}
    </div>
  );
}

// One message's HTML body in a sandboxed frame of its own height. Nothing in the mail loads or runs
// by itself: images wait behind placeholders until the core or the mailbox brings their bytes, the
// only script is the link bridge, and a clicked link opens in the browser. A long body shows its
// first piece; the rest follows on request, one piece per task, so the page keeps answering keys.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import type { PendingCidImage } from './model/types';
import { emailFrameDocument, sanitizeEmailHtml, stripDocumentWrapper } from './emailHtml';
import { acceptEmailLinkMessage, openEmailLink } from './emailLinkBridge';
import { framePieces } from './htmlPieces';
import {
  FrameHeightTracker,
  fixLightText,
  frameShortcutKeys,
  isEditableTarget,
  type MeasureCause,
} from './frameHelpers';
import {
  deferEmailImages,
  resolveDeferredImages,
  type DownloadAttachmentBytes,
} from './imageDeferral';

export const frameReadyTimeout = 2_500;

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
  const pieces = useMemo(() => framePieces(html), [html]);
  const deferred = useMemo(
    () => deferEmailImages(pieces[0], pendingCidImages),
    [pieces, pendingCidImages],
  );
  const sanitized = useMemo(
    () => sanitizeEmailHtml(stripDocumentWrapper(deferred.html)),
    [deferred.html],
  );
  const srcDoc = useMemo(() => emailFrameDocument(sanitized), [sanitized]);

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
  // The pieces after the first: none shown until asked for, then how many are still to come.
  const [piecesLeft, setPiecesLeft] = useState<number | undefined>(undefined);

  const [shownDoc, setShownDoc] = useState(srcDoc);
  if (shownDoc !== srcDoc) {
    setShownDoc(srcDoc);
    setHeight(0);
    setReady(!deferred.hasDeferred);
    setPiecesLeft(undefined);
  }
  useEffect(() => {
    generation.current += 1;
    tracker.current = new FrameHeightTracker();
    return () => {
      generation.current += 1;
    };
  }, [srcDoc]);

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

    fixLightText(doc);
    doc.documentElement.tabIndex = -1;
    doc.body.tabIndex = -1;
    const frameWindow = frame.contentWindow;
    doc.addEventListener('pointerdown', () => frameWindow?.focus(), true);
    doc.addEventListener('click', stopNonBridgeNavigation, true);
    doc.addEventListener(
      'keydown',
      (event) => {
        if (isEditableTarget(event.target) || event.metaKey || event.ctrlKey || event.altKey)
          return;
        const key = typeof event.key === 'string' ? event.key.toLowerCase() : '';
        if (!frameShortcutKeys.has(key)) return;
        event.preventDefault();
        latest.current.onShortcut?.(key);
      },
      true,
    );
    for (const img of doc.querySelectorAll('img')) {
      img.addEventListener('load', () => measure('image'));
    }
    const frameGlobals = frameWindow as (Window & typeof globalThis) | null;
    const Observer = frameGlobals?.ResizeObserver ?? window.ResizeObserver;
    if (Observer) new Observer(() => measure('resize')).observe(doc.body);
    measure('load');

    if (!latest.current.hasDeferred) return;
    const wait = generation.current;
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
    }).then(() => {
      clearTimeout(timer);
      finish();
    });
  }, [measure]);

  const showing = piecesLeft !== undefined && piecesLeft > 0;
  useEffect(() => {
    if (!showing) return;
    const wait = generation.current;
    void (async () => {
      for (let at = 1; at < pieces.length; at += 1) {
        await nextTask();
        const doc = frameRef.current?.contentDocument;
        if (wait !== generation.current || !doc?.body) return;
        appendPiece(doc, pieces[at]);
      }
    })();
    // Once per request: the count each piece leaves behind is for the view, not for this loop.
  }, [showing, pieces]);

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
      });
    }
    measure('load');
    setPiecesLeft((left) => (left === undefined ? left : left - 1));
  };

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const url = acceptEmailLinkMessage(event, frameRef.current?.contentWindow);
      if (url !== undefined) openEmailLink(url);
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, []);

  const shown = height > 0 && ready;
  const box: CSSProperties = { maxWidth, margin, minHeight: shown ? undefined : 120 };
  return (
    <div className="email-frame" style={box} data-pieces-left={showing ? piecesLeft : undefined}>
      {!shown && <div className="email-frame-loading">Loading...</div>}
      <div className="email-frame-inner" style={{ opacity: shown ? 1 : 0 }}>
        <iframe
          ref={frameRef}
          srcDoc={srcDoc}
          sandbox="allow-same-origin allow-scripts"
          scrolling="no"
          title="Email content"
          onLoad={handleFrameLoad}
          style={{ height }}
        />
      </div>
      {shown && pieces.length > 1 && piecesLeft === undefined && (
        <button
          type="button"
          className="email-frame-whole"
          onClick={() => setPiecesLeft(pieces.length - 1)}
        >
          Show the whole message
        </button>
      )}
    </div>
  );
}

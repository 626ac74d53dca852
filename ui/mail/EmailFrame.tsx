// One message's HTML body in a sandboxed frame of its own height. Nothing in the mail loads or runs
// by itself: images wait behind placeholders until the core or the mailbox brings their bytes, the
// only script is the link bridge, and a clicked link opens in the browser. A long body shows its
// first piece (a clipped one in parts, one per task); the rest follows on request, one piece per
// task, so the page keeps answering keys.
import { useCallback, useRef, useState, type CSSProperties } from 'react';
import type { PendingCidImage } from './model/types';
import { EmailFrameFooter } from './EmailFrameFooter';
import { appendFramePiece, readyWhenImagesResolve, type PieceBox } from './frameContent';
import { attachFrameDocument, passFrameKey, useEmailLinkMessages } from './frameEvents';
import type { DownloadAttachmentBytes } from './imageDeferral';
import { MailImageLoader } from './remoteImages';
import { useFrameDocument } from './useFrameDocument';
import { useFrameMeasure } from './useFrameMeasure';
import { usePieceByPiece } from './usePieceByPiece';

export interface EmailFrameProps {
  html: string;
  maxWidth?: number | string;
  margin?: string;
  onShortcut?: (key: string) => void;
  pendingCidImages?: PendingCidImage[];
  downloadAttachment?: DownloadAttachmentBytes;
  // The height the body is held at until its frame shows (a guess from its text), else 120.
  heldHeight?: number;
  // Called at the frame's first load.
  onLoaded?: () => void;
}

export const defaultFrameWidth = 850;
export const defaultFrameMargin = '1rem auto 0';

const noPendingImages: PendingCidImage[] = [];

export function EmailFrame({
  html,
  maxWidth = defaultFrameWidth,
  margin = defaultFrameMargin,
  onShortcut,
  pendingCidImages = noPendingImages,
  downloadAttachment,
  heldHeight = 120,
  onLoaded,
}: EmailFrameProps) {
  const { parts, deferred, srcDoc } = useFrameDocument(html, pendingCidImages);

  const frameRef = useRef<HTMLIFrameElement>(null);
  const [height, setHeight] = useState(0);
  const [ready, setReady] = useState(!deferred.hasDeferred);
  const attached = useRef(new WeakSet<Document>());
  const rest: PieceBox = useRef(null);
  // The remote images of the document shown, with the one budget of the mail for all its pieces.
  const images = useRef<MailImageLoader | null>(null);
  const [imagesWaiting, setImagesWaiting] = useState(0);
  const latestProps = {
    onShortcut,
    downloadAttachment,
    pendingCidImages,
    hasDeferred: deferred.hasDeferred,
    onLoaded,
  };
  const latest = useRef(latestProps);
  latest.current = latestProps;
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
  const { generation, measure } = useFrameMeasure(frameRef, srcDoc, setHeight);

  const onFrameKeyDown = useCallback(
    (event: KeyboardEvent) => passFrameKey(event, latest.current.onShortcut),
    [],
  );

  const handleFrameLoad = useCallback(() => {
    const frame = frameRef.current;
    const doc = frame?.contentDocument;
    if (!frame || !doc?.body) return;
    measure('load');
    if (attached.current.has(doc)) return;
    attached.current.add(doc);
    setFrameLoaded(true);
    latest.current.onLoaded?.();

    attachFrameDocument(doc, frame.contentWindow, {
      onKeyDown: onFrameKeyDown,
      setHoveredLink,
      setFocusedLink,
      measure,
    });
    measure('load');

    const wait = generation.current;
    images.current = new MailImageLoader((waiting) => {
      if (wait === generation.current) setImagesWaiting(waiting);
    });
    if (!latest.current.hasDeferred) return;
    readyWhenImagesResolve(doc, {
      downloadAttachment: latest.current.downloadAttachment,
      images: images.current,
      measure,
      current: () => wait === generation.current,
      ready: () => setReady(true),
    });
  }, [measure, onFrameKeyDown]);

  // One more piece of the body at the end of the frame's document, on the same road as the first.
  const appendPiece = (doc: Document, piece: string) => {
    const { pendingCidImages: pending, downloadAttachment: download } = latest.current;
    appendFramePiece(doc, piece, rest, {
      pendingCidImages: pending,
      downloadAttachment: download,
      images: images.current,
      measure,
    });
    setPartsShown((count) => count + 1);
  };

  const partsWanted = wantWhole ? parts.all.length : parts.opening;
  usePieceByPiece(
    frameRef,
    generation,
    { frameLoaded, partsShown, partsWanted, parts: parts.all },
    appendPiece,
  );
  const piecesLeft = wantWhole ? parts.all.length - partsShown : undefined;
  const showing = piecesLeft !== undefined && piecesLeft > 0;

  useEmailLinkMessages(frameRef);

  // A clipped mail shows once its opening parts are all in, so nothing moves under the pointer.
  const shown = height > 0 && ready && partsShown >= parts.opening;
  const box: CSSProperties = { maxWidth, margin, minHeight: shown ? undefined : heldHeight };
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
      <EmailFrameFooter
        link={shownLink}
        onMoreImages={shown && imagesWaiting > 0 ? () => void images.current?.more() : undefined}
        onShowWhole={
          shown && parts.all.length > parts.opening && !wantWhole
            ? () => setWantWhole(true)
            : undefined
        }
      />
    </div>
  );
}

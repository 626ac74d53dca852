// What goes into the frame's document after it loaded: the later pieces of a long body, and the
// deferred images brought in place.
import { sanitizeEmailHtml, stripDocumentWrapper } from './emailHtml';
import { fixLightText, type MeasureCause } from './frameHelpers';
import type { PendingCidImage } from './model/types';
import {
  deferEmailImages,
  resolveDeferredImages,
  type DownloadAttachmentBytes,
} from './imageDeferral';
import type { MailImageLoader } from './remoteImages';

const frameReadyTimeout = 2_500;

// Where the later pieces go, each in a block of its own: one added piece then lays out alone,
// and the body's own children, which the frame's style looks at, stay those of the first piece.
export type PieceBox = { current: { doc: Document; box: HTMLElement } | null };

export interface PieceImages {
  pendingCidImages: PendingCidImage[];
  downloadAttachment?: DownloadAttachmentBytes;
  images: MailImageLoader | null;
  measure: (cause: MeasureCause) => void;
}

// One more piece of the body at the end of the frame's document, on the same road as the first.
export function appendFramePiece(
  doc: Document,
  piece: string,
  rest: PieceBox,
  { pendingCidImages, downloadAttachment, images, measure }: PieceImages,
): void {
  const pieceDeferred = deferEmailImages(piece, pendingCidImages);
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
      downloadAttachment,
      onResolved: () => measure('image'),
      images: images ?? undefined,
    });
  }
  measure('load');
}

// The first piece's deferred images brought in place; `ready` runs once they are, or after a
// bounded wait, and not at all once `current` says the document is no longer the one shown.
export function readyWhenImagesResolve(
  doc: Document,
  options: {
    downloadAttachment?: DownloadAttachmentBytes;
    images: MailImageLoader;
    measure: (cause: MeasureCause) => void;
    current: () => boolean;
    ready: () => void;
  },
): void {
  const { measure, current, ready } = options;
  let finished = false;
  const finish = () => {
    if (finished || !current()) return;
    finished = true;
    measure('image');
    ready();
  };
  const timer = setTimeout(finish, frameReadyTimeout);
  void resolveDeferredImages(doc, {
    downloadAttachment: options.downloadAttachment,
    onResolved: () => measure('image'),
    images: options.images,
  }).then(() => {
    clearTimeout(timer);
    finish();
  });
}

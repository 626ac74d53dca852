// A modal look at one attachment: images in an <img>, PDF documents in the web view's own viewer,
// anything else offered for download. Only the two checked types are ever shown, and the blob is
// typed from that check, never from the mail's word alone. While open it holds the keys: Escape,
// Backspace and ← close it, Tab goes round its own controls, and no view's key acts behind it.
import { File as FileGlyph } from 'lucide-react';
import { useEffect, useMemo, useRef } from 'react';
import { createPortal } from 'react-dom';
import { base64ToBytes } from '../../shell/base64';
import { isTab, keepTabInside } from '../../shell/focusCycle';
import { bindingOf, bindKeys, useShortcuts } from '../../shell/keys';
import { attachmentPreviewKeys } from '../../shell/keymaps';
import { useModal } from '../../shell/modalGate';
import type { AttachmentInfo } from '../model/types';
import { AttachmentIcon } from './AttachmentList';
import { formatFileSize } from './formatFileSize';

type PreviewKind = 'image' | 'pdf' | 'other';

function previewKind(mimeType: string): PreviewKind {
  if (mimeType.startsWith('image/')) return 'image';
  if (mimeType === 'application/pdf') return 'pdf';
  return 'other';
}

const pdfPollInterval = 100;
const pdfPollLimit = 5_000;

// Focuses the PDF frame's own document, where the page hears the keys, and not the viewer WebKit
// draws in a frame inside it, where the page hears none (focusing the frame from behind lands
// there otherwise).
function focusPdfFrame(frame: HTMLIFrameElement) {
  frame.focus();
  try {
    frame.contentWindow?.focus();
  } catch {
    // the frame's window is out of reach: its keys are too
  }
}

// Tab and Shift+Tab go round the preview's controls, the PDF frame one of them.
function keepTabInPreview(
  event: KeyboardEvent,
  dialog: HTMLElement,
  frame: HTMLIFrameElement | null,
) {
  if (keepTabInside(event, dialog) && frame && document.activeElement === frame)
    focusPdfFrame(frame);
}

// The viewer's frame fires no load for the PDF document, so the page waits until the frame shows
// the object URL, then listens for the closing keys there (again after any later load). Tab there
// goes on to the preview's buttons, not into the viewer, where the page would hear no key.
function useClosingKeysInFrame(
  frameRef: React.RefObject<HTMLIFrameElement | null>,
  dialogRef: React.RefObject<HTMLElement | null>,
  url: string | null,
  onClose: () => void,
) {
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  useEffect(() => {
    const frame = frameRef.current;
    if (!frame || !url) return;
    let listenedWindow: Window | null = null;
    const onKeyDown = (event: KeyboardEvent) => {
      const dialog = dialogRef.current;
      if (isTab(event) && dialog) {
        keepTabInPreview(event, dialog, frame);
      } else if (bindingOf(attachmentPreviewKeys, event) === 'close') {
        event.preventDefault();
        closeRef.current();
      }
    };
    const attach = () => {
      let frameWindow: Window | null = null;
      try {
        frameWindow = frame.contentWindow;
        if (!frameWindow || frameWindow.location.href !== url) return false;
      } catch {
        return false;
      }
      if (listenedWindow !== frameWindow) {
        listenedWindow?.removeEventListener('keydown', onKeyDown, true);
        frameWindow.addEventListener('keydown', onKeyDown, true);
        listenedWindow = frameWindow;
        focusPdfFrame(frame);
      }
      return true;
    };
    const started = Date.now();
    const poll = setInterval(() => {
      if (attach() || Date.now() - started > pdfPollLimit) clearInterval(poll);
    }, pdfPollInterval);
    const onLoad = () => void attach();
    frame.addEventListener('load', onLoad);
    return () => {
      clearInterval(poll);
      frame.removeEventListener('load', onLoad);
      try {
        listenedWindow?.removeEventListener('keydown', onKeyDown, true);
      } catch {
        // the frame's window is gone with it
      }
    };
  }, [frameRef, dialogRef, url]);
}

export interface AttachmentPreviewProps {
  attachment: AttachmentInfo;
  data: string | null;
  loading: boolean;
  onClose: () => void;
  onDownload: (attachment: AttachmentInfo) => void;
}

export function AttachmentPreview({
  attachment,
  data,
  loading,
  onClose,
  onDownload,
}: AttachmentPreviewProps) {
  const kind = previewKind(attachment.mimeType);
  const url = useMemo(() => {
    if (data === null || kind === 'other') return null;
    const type = kind === 'pdf' ? 'application/pdf' : attachment.mimeType;
    return URL.createObjectURL(new Blob([base64ToBytes(data) as BlobPart], { type }));
  }, [data, kind, attachment.mimeType]);
  useEffect(() => () => void (url && URL.revokeObjectURL(url)), [url]);

  useModal();
  useShortcuts(bindKeys(attachmentPreviewKeys, { close: onClose }));
  const dialogRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLIFrameElement>(null);
  useEffect(() => {
    if (kind !== 'pdf') bodyRef.current?.focus();
  }, [kind]);
  useClosingKeysInFrame(frameRef, dialogRef, kind === 'pdf' ? url : null, onClose);

  let content;
  if (loading) {
    content = <p>Loading...</p>;
  } else if (data === null) {
    content = <p>Failed to load preview.</p>;
  } else if (kind === 'image' && url) {
    content = <img className="attachment-preview-image" src={url} alt={attachment.filename} />;
  } else if (kind === 'pdf' && url) {
    content = (
      <iframe
        ref={frameRef}
        className="attachment-preview-pdf"
        src={url}
        title={attachment.filename}
      />
    );
  } else {
    content = (
      <div className="attachment-preview-other">
        <FileGlyph size={48} style={{ opacity: 0.4 }} aria-hidden="true" />
        <p>Preview not available for this file type.</p>
        <button type="button" className="dialog-button" onClick={() => onDownload(attachment)}>
          Download {attachment.filename}
        </button>
      </div>
    );
  }

  return createPortal(
    <div
      className="attachment-preview-veil"
      onClick={(event) => event.target === event.currentTarget && onClose()}
    >
      <div
        ref={dialogRef}
        className="attachment-preview"
        role="dialog"
        aria-modal="true"
        aria-label={attachment.filename}
        tabIndex={-1}
        onKeyDown={(event) =>
          dialogRef.current &&
          keepTabInPreview(event.nativeEvent, dialogRef.current, frameRef.current)
        }
      >
        <header className="attachment-preview-header">
          <AttachmentIcon />
          <div className="attachment-preview-title">
            <div className="attachment-preview-name">{attachment.filename}</div>
            <div className="attachment-preview-size">{formatFileSize(attachment.size)}</div>
          </div>
          <button type="button" className="dialog-button" onClick={() => onDownload(attachment)}>
            Download
          </button>
          <button
            type="button"
            className="attachment-preview-close"
            aria-label="Close preview"
            onClick={onClose}
          >
            ×
          </button>
        </header>
        <div ref={bodyRef} className="attachment-preview-body" tabIndex={-1}>
          {content}
        </div>
      </div>
    </div>,
    document.body,
  );
}

// A plain composer: recipients, subject and text, kept in the page's one stored draft. The draft is
// written 500 ms after the last change, at once when the frame asks (`flushDraft`), and when the
// composer goes away, so leaving it never loses the last letters typed.
import { useEffect, useRef, useState, type KeyboardEvent, type MutableRefObject } from 'react';
import type { UserProfile } from '../gmail/client';
import { htmlToText } from '../model/replyForward';
import { escapeHtml, paragraphsFromLines } from '../model/text';
import { loadComposeDraft, saveComposeDraft, type ComposeDraft } from '../stores';

export interface ComposeViewProps {
  onSend: (
    to: string,
    subject: string,
    html: string,
    text: string,
    cc?: string,
    bcc?: string,
  ) => Promise<void>;
  onDiscard: () => void;
  profile: UserProfile | null;
  onDirtyChange: (dirty: boolean) => void;
  initialDraft?: ComposeDraft;
  // Set while mounted: writes a pending change of the stored draft at once.
  flushDraftRef?: MutableRefObject<(() => void) | null>;
}

const autosaveMs = 500;
const empty: ComposeDraft = { to: '', subject: '', html: '', cc: '', bcc: '' };

const htmlOf = (text: string) =>
  text === '' ? '' : paragraphsFromLines(text.split('\n').map(escapeHtml));

const isDirty = (draft: ComposeDraft) =>
  draft.to !== '' ||
  draft.subject !== '' ||
  draft.html !== '' ||
  draft.cc !== '' ||
  draft.bcc !== '';

export function ComposeView({
  onSend,
  onDiscard,
  onDirtyChange,
  initialDraft,
  flushDraftRef,
}: ComposeViewProps) {
  const [start] = useState(() => initialDraft ?? loadComposeDraft() ?? empty);
  const [to, setTo] = useState(start.to);
  const [subject, setSubject] = useState(start.subject);
  const [body, setBody] = useState(() => htmlToText(start.html));
  const [error, setError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const draft: ComposeDraft = {
    ...empty,
    cc: start.cc,
    bcc: start.bcc,
    to,
    subject,
    html: htmlOf(body),
  };
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const dirtyRef = useRef(onDirtyChange);
  dirtyRef.current = onDirtyChange;

  const flush = () => {
    if (timer.current === null) return;
    clearTimeout(timer.current);
    timer.current = null;
    saveComposeDraft(draftRef.current);
  };
  const flushRef = useRef(flush);
  flushRef.current = flush;

  useEffect(() => {
    if (flushDraftRef) flushDraftRef.current = () => flushRef.current();
    return () => {
      flushRef.current();
      if (flushDraftRef) flushDraftRef.current = null;
    };
  }, [flushDraftRef]);

  const dirty = isDirty(draft);
  useEffect(() => {
    dirtyRef.current(dirty);
  }, [dirty]);

  const change = (set: (value: string) => void) => (value: string) => {
    set(value);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      saveComposeDraft(draftRef.current);
    }, autosaveMs);
  };

  const send = async () => {
    if (sending) return;
    const current = draftRef.current;
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    setSending(true);
    setError(null);
    try {
      await onSend(
        current.to,
        current.subject,
        current.html,
        body,
        current.cc || undefined,
        current.bcc || undefined,
      );
    } catch (reason) {
      setError(reason instanceof Error ? reason.message : String(reason));
      setSending(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onDiscard();
    } else if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      void send();
    }
  };

  return (
    <section aria-label="Compose" className="compose-view" onKeyDown={onKeyDown}>
      <input
        aria-label="To"
        className="text-field"
        value={to}
        onChange={(e) => change(setTo)(e.target.value)}
      />
      <input
        aria-label="Subject"
        className="text-field"
        value={subject}
        onChange={(e) => change(setSubject)(e.target.value)}
      />
      <textarea
        aria-label="Message"
        className="text-field compose-body"
        value={body}
        onChange={(e) => change(setBody)(e.target.value)}
      />
      {error !== null && (
        <p role="alert" className="dialog-error">
          {error}
        </p>
      )}
      <div className="dialog-buttons">
        <button type="button" className="dialog-button" onClick={onDiscard}>
          Discard
        </button>
        <button
          type="button"
          className="dialog-button dialog-button-filled"
          disabled={sending}
          onClick={() => void send()}
        >
          Send
        </button>
      </div>
    </section>
  );
}

// The "New Message" view. What is typed is kept in the page's one stored draft: 500 ms after the
// last change, and at least every 2 s while changes go on, at once when the frame asks (`flushDraft`, before its guard and Save Draft read
// the draft), on a dirty discard, and when the composer goes away with a change still pending.
// Dirty means holding something unsaved: content, and for a Gmail draft a change from what was
// opened (a Gmail draft opened and left as it is needs no "Save draft?"). A new message, or one
// resumed from the stored draft, is in no mailbox yet: its content is unsaved.
// A save the disk did not take is said under the editor, with the text kept on screen, and tried
// again every few seconds until one is taken (or there is nothing left to keep).
import { ChevronUp } from 'lucide-react';
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MutableRefObject,
} from 'react';
import type { UserProfile } from '../gmail/client';
import { sendFailureText } from '../gmail/failure';
import { bindingOf } from '../../shell/keys';
import { composerKeys } from '../../shell/keymaps';
import { RichTextEditor, type RichTextEditorHandle } from '../editor/RichTextEditor';
import { trimWs } from '../model/text';
import { clearComposeDraft, loadComposeDraft, recordContact, type ComposeDraft } from '../stores';
import { draftNotSavedText, saveDraftChecked } from './checkedDraftSave';
import type { OutgoingMessage } from '../gmail/outgoing';
import { newMessageId } from '../gmail/sendOnce';
import { RecipientInput } from './RecipientInput';
import {
  chipName,
  isRecipient,
  notAnAddressText,
  recipientAddress,
  splitRecipients,
} from './recipients';

export interface ComposeViewProps {
  onSend: (message: OutgoingMessage) => Promise<void>;
  onDiscard: () => void;
  profile: UserProfile | null;
  onDirtyChange: (dirty: boolean) => void;
  initialDraft?: ComposeDraft;
  // Set while mounted: stores the fields on screen at once.
  flushDraftRef?: MutableRefObject<(() => void) | null>;
}

type Fields = Omit<ComposeDraft, 'html'>;

const autosaveMs = 500;
// Steady typing may never leave a 500 ms gap: a change waits no longer than this to be stored.
const autosaveMaxWaitMs = 2_000;
const unsavedRetryMs = 5_000;
const editorMinHeight = 200;
const empty: ComposeDraft = { to: '', subject: '', html: '', cc: '', bcc: '' };

// Fields as the message holds them: an address field by its recipients (leaving the field turns
// the typed address into a chip followed by ", ", which changes nothing that is sent).
function recipientsOf(text: string): string {
  const { chips, typed } = splitRecipients(text);
  return [...chips, trimWs(typed)].filter((piece) => piece !== '').join(', ');
}

const fieldsDiffer = (a: Fields, b: Fields) =>
  trimWs(a.subject) !== trimWs(b.subject) ||
  (['to', 'cc', 'bcc'] as const).some((name) => recipientsOf(a[name]) !== recipientsOf(b[name]));

// The editor rewrites the HTML it loads into its own form, and at its first transaction appends an
// empty paragraph after a last block that is not one: neither changes the message.
const bodyOf = (html: string) => html.replace(/(?:<p><\/p>)+$/, '');

// The first recipient of the address fields that is no address (text left typed in a field, a
// draft's chip), which Gmail would refuse; null when there is none.
function notAnAddress(fields: Fields): string | null {
  for (const text of [fields.to, fields.cc, fields.bcc]) {
    const { chips, typed } = splitRecipients(text);
    const piece = [...chips, trimWs(typed)].find((p) => p !== '' && !isRecipient(p));
    if (piece !== undefined) return piece;
  }
  return null;
}

// Every address of a sent mail becomes a recent contact, under its name without quotes.
function recordRecipients(fields: Fields): void {
  const { chips, typed } = splitRecipients([fields.to, fields.cc, fields.bcc].join(','));
  for (const piece of [...chips, trimWs(typed)]) {
    if (piece === '') continue;
    const name = chipName(piece);
    if (name === null) recordContact(piece);
    else recordContact(recipientAddress(piece), name);
  }
}

export function ComposeView({
  onSend,
  onDiscard,
  profile,
  onDirtyChange,
  initialDraft,
  flushDraftRef,
}: ComposeViewProps) {
  const [start] = useState(() => initialDraft ?? loadComposeDraft() ?? empty);
  const [fromGmail] = useState(initialDraft !== undefined);
  // One for every attempt to send this message: an attempt Gmail may have taken is not repeated.
  const [messageId] = useState(() => newMessageId(profile?.email));
  const [fields, setFields] = useState<Fields>(start);
  const [copiesOpen, setCopiesOpen] = useState(start.cc !== '' || start.bcc !== '');
  // What the editor last reported: a change of either reports dirtiness again.
  const [bodyNonEmpty, setBodyNonEmpty] = useState(false);
  const [bodyEdited, setBodyEdited] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Why the draft on screen is not stored, while it is not.
  const [unsaved, setUnsaved] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  // A ref, not the state: a second Ctrl+Enter arrives before the re-render that disables Send.
  const sendingRef = useRef(false);
  const fieldsRef = useRef(fields);
  fieldsRef.current = fields;
  const editorRef = useRef<RichTextEditorHandle | null>(null);
  const toInput = useRef<HTMLInputElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Set by the first change not yet stored; a later change does not move it.
  const maxWaitTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const retryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // Only the newest save's answer counts; a closed composer takes none.
  const saveCount = useRef(0);
  const mounted = useRef(true);
  const seenHtml = useRef<string | null>(null);
  // A Gmail draft's body as the editor first reported it, at its creation.
  const loadedBody = useRef<string | null>(null);
  const onDirtyRef = useRef(onDirtyChange);
  onDirtyRef.current = onDirtyChange;

  // An empty body is stored as no HTML rather than the editor's empty paragraph.
  const currentDraft = (): ComposeDraft => {
    const editor = editorRef.current;
    return { ...fieldsRef.current, html: !editor || editor.isEmpty() ? '' : editor.getHTML() };
  };
  const bodyEditedNow = () => {
    const editor = editorRef.current;
    if (!fromGmail || !editor || loadedBody.current === null) return false;
    return bodyOf(editor.getHTML()) !== loadedBody.current;
  };
  const dirtyNow = () => {
    const f = fieldsRef.current;
    const content = fieldsDiffer(f, empty) || !(editorRef.current?.isEmpty() ?? true);
    return content && (!fromGmail || fieldsDiffer(f, start) || bodyEditedNow());
  };

  const cancelSave = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    if (maxWaitTimer.current !== null) clearTimeout(maxWaitTimer.current);
    timer.current = null;
    maxWaitTimer.current = null;
  };
  const cancelRetry = () => {
    if (retryTimer.current !== null) clearTimeout(retryTimer.current);
    retryTimer.current = null;
  };
  const storeNow = () => {
    cancelSave();
    cancelRetry();
    const count = ++saveCount.current;
    if (!dirtyNow()) {
      clearComposeDraft();
      setUnsaved(null);
      return;
    }
    void saveDraftChecked(currentDraft()).then((why) => {
      if (count !== saveCount.current || !mounted.current) return;
      setUnsaved(why);
      if (why !== null)
        retryTimer.current = setTimeout(() => handlers.current.storeNow(), unsavedRetryMs);
    });
  };
  const scheduleSave = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(storeNow, autosaveMs);
    maxWaitTimer.current ??= setTimeout(() => handlers.current.storeNow(), autosaveMaxWaitMs);
  };
  const handlers = useRef({ storeNow, cancelSave, pending: () => timer.current !== null });
  handlers.current = { storeNow, cancelSave, pending: () => timer.current !== null };

  // A layout effect: on unmount it runs while the editor's handle is still attached.
  useLayoutEffect(() => {
    seenHtml.current = editorRef.current?.getHTML() ?? '';
    mounted.current = true;
    if (flushDraftRef) flushDraftRef.current = () => handlers.current.storeNow();
    return () => {
      mounted.current = false;
      if (retryTimer.current !== null) clearTimeout(retryTimer.current);
      // A change not yet stored is kept, unless a send took the fields.
      if (handlers.current.pending() && !sendingRef.current) handlers.current.storeNow();
      else handlers.current.cancelSave();
      if (flushDraftRef) flushDraftRef.current = null;
    };
  }, [flushDraftRef]);

  // After the commit, so that the first report reads the editor itself.
  useEffect(() => {
    onDirtyRef.current(dirtyNow());
  }, [fields, bodyNonEmpty, bodyEdited]);

  const setField = (name: keyof Fields) => (value: string) => {
    fieldsRef.current = { ...fieldsRef.current, [name]: value };
    setFields(fieldsRef.current);
    scheduleSave();
  };

  const bodyChanged = (nonEmpty: boolean) => {
    const html = editorRef.current?.getHTML() ?? '';
    if (editorRef.current) loadedBody.current ??= bodyOf(html);
    setBodyNonEmpty(nonEmpty);
    setBodyEdited(bodyEditedNow());
    // The editor also reports at creation; only a real change of the body restarts the wait.
    if (seenHtml.current === null || html === seenHtml.current) return;
    seenHtml.current = html;
    scheduleSave();
  };

  const send = async () => {
    const current = fieldsRef.current;
    const editor = editorRef.current;
    if (sendingRef.current || !editor) return;
    if (trimWs(current.to) === '') {
      setError('Add at least one recipient');
      toInput.current?.focus();
      return;
    }
    const wrong = notAnAddress(current);
    if (wrong !== null) {
      setError(notAnAddressText(wrong));
      return;
    }
    sendingRef.current = true;
    // The frame removes the stored draft and closes the composer once the mail is out: a save
    // still waiting must not bring the draft back.
    cancelSave();
    setSending(true);
    setError(null);
    try {
      await onSend({
        to: current.to,
        subject: current.subject,
        html: editor.getHTML(),
        text: editor.getText(),
        cc: trimWs(current.cc) || undefined,
        bcc: trimWs(current.bcc) || undefined,
        messageId,
      });
      cancelSave();
      cancelRetry();
      saveCount.current += 1;
      clearComposeDraft();
      recordRecipients(current);
    } catch (reason) {
      setError(sendFailureText(reason));
      scheduleSave();
    } finally {
      sendingRef.current = false;
      setSending(false);
    }
  };

  const discard = () => {
    storeNow();
    onDiscard();
  };

  // Keys a field or the editor already handled (a picked suggestion, the editor's own Escape and
  // send key) arrive here prevented and are not acted on twice. Escape goes no further: the
  // "Save draft?" prompt it may have opened listens on the window, and must not take the same
  // press as its own Escape.
  const onKeyDown = (event: KeyboardEvent) => {
    const key = bindingOf(composerKeys, event);
    if (key === 'discard') event.stopPropagation();
    if (event.defaultPrevented || key === undefined) return;
    event.preventDefault();
    const actions = { discard, send: () => void send() };
    actions[key]();
  };

  const toBlank = trimWs(fields.to) === '';
  // Cc and Bcc opened by the toggle take the focus: what is typed next is a copy's address.
  const [copiesFocus, setCopiesFocus] = useState(false);
  const toggleCopies = () => {
    if (!copiesOpen) {
      setCopiesOpen(true);
      setCopiesFocus(true);
    } else if (trimWs(fields.cc) === '' && trimWs(fields.bcc) === '') setCopiesOpen(false);
  };

  return (
    <section aria-label="Compose" className="compose-view" onKeyDown={onKeyDown}>
      <header className="compose-header">
        <h2 className="view-title">New Message</h2>
        <button type="button" className="dialog-button" onClick={discard}>
          Discard
        </button>
      </header>
      {profile?.email && (
        <p className="compose-from">
          From: {profile.name ?? ''} &lt;{profile.email}&gt;
        </p>
      )}
      <div className="compose-row compose-to">
        <RecipientInput
          value={fields.to}
          onChange={setField('to')}
          placeholder="To"
          inputRef={toInput}
          autoFocusInput
        />
      </div>
      {copiesOpen && (
        <>
          <RecipientInput
            value={fields.cc}
            onChange={setField('cc')}
            placeholder="Cc"
            autoFocusInput={copiesFocus}
          />
          <RecipientInput value={fields.bcc} onChange={setField('bcc')} placeholder="Bcc" />
        </>
      )}
      <input
        aria-label="Subject"
        placeholder="Subject"
        className="text-field compose-subject"
        value={fields.subject}
        onChange={(event) => setField('subject')(event.target.value)}
      />
      <div className="compose-body">
        <RichTextEditor
          ref={editorRef}
          initialContent={start.html}
          onContentChange={bodyChanged}
          onEscape={discard}
          onSend={() => void send()}
          minHeight={editorMinHeight}
        />
      </div>
      {unsaved !== null && (
        <p role="status" className="compose-error">
          {draftNotSavedText(unsaved)}
        </p>
      )}
      {error !== null && (
        <p role="alert" className="compose-error">
          {error}
        </p>
      )}
      {/* Drawn beside To, but reached by Tab after the text, so To, Subject and the text follow
          each other (see .compose-view in the styles). */}
      <button
        type="button"
        className="compose-copies-toggle"
        aria-label={copiesOpen ? 'Hide Cc and Bcc' : 'Cc / Bcc'}
        aria-expanded={copiesOpen}
        onClick={toggleCopies}
      >
        {copiesOpen ? <ChevronUp size={14} /> : 'Cc / Bcc'}
      </button>
      <div className="compose-actions">
        <button
          type="button"
          className="dialog-button dialog-button-filled"
          style={toBlank ? { opacity: 0.5 } : undefined}
          disabled={toBlank || sending}
          onClick={() => void send()}
        >
          {sending ? 'Sending...' : 'Send'}
        </button>
      </div>
    </section>
  );
}

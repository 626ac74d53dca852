// The "New Message" view. What is typed is kept in the page's one stored draft: 500 ms after the
// last change, and at least every 2 s while changes go on, at once when the frame asks (`flushDraft`, before its guard and Save Draft read
// the draft), on a dirty discard, and when the composer goes away with a change still pending.
// Dirty means holding something unsaved: content, and for a Gmail draft a change from what was
// opened (a Gmail draft opened and left as it is needs no "Save draft?"). A new message, or one
// resumed from the stored draft, is in no mailbox yet: its content is unsaved.
// A save the disk did not take is said under the editor, with the text kept on screen, and tried
// again every few seconds until one is taken (or there is nothing left to keep).
// The stored draft keeps the message's Message-ID and when an attempt to send it that may have
// gone through began: a composer restored with such an attempt looks in Sent first, and says so,
// before it can send.
import { useEffect, useRef, useState, type KeyboardEvent, type MutableRefObject } from 'react';
import type { UserProfile } from '../gmail/client';
import { bindingOf } from '../../shell/keys';
import { composerKeys } from '../../shell/keymaps';
import { RichTextEditor, type RichTextEditorHandle } from '../editor/RichTextEditor';
import { trimWs } from '../model/text';
import { loadComposeDraft, type ComposeDraft } from '../stores';
import { ComposeHeader } from './ComposeHeader';
import { ComposeNotes } from './ComposeNotes';
import { CopiesToggle } from './CopiesToggle';
import { empty, fieldsDiffer, type Fields } from './composeFields';
import { RecipientInput } from './RecipientInput';
import { useComposeBody } from './useComposeBody';
import { useCopiesToggle } from './useCopiesToggle';
import { useComposeSend, type LookForEarlierSend, type SendComposed } from './useComposeSend';
import { useDraftAutosave } from './useDraftAutosave';
import { useComposerSendState } from './useComposerSendState';

export interface ComposeViewProps {
  onSend: SendComposed;
  onDiscard: () => void;
  // Whether a message an earlier attempt may have sent is in Sent (the mailbox's).
  lookForEarlierSend: LookForEarlierSend;
  // The restored message was found in Sent: it went out before.
  onSentEarlier: () => void;
  profile: UserProfile | null;
  onDirtyChange: (dirty: boolean) => void;
  initialDraft?: ComposeDraft;
  // Set while mounted: stores the fields on screen at once.
  flushDraftRef?: MutableRefObject<(() => void) | null>;
}

const editorMinHeight = 200;

export function ComposeView({
  onSend,
  onDiscard,
  lookForEarlierSend,
  onSentEarlier,
  profile,
  onDirtyChange,
  initialDraft,
  flushDraftRef,
}: ComposeViewProps) {
  const [start] = useState(() => initialDraft ?? loadComposeDraft() ?? empty);
  const [fromGmail] = useState(initialDraft !== undefined);
  const sendState = useComposerSendState(start, profile?.email);
  const [fields, setFields] = useState<Fields>(start);
  // Why the draft on screen is not stored, while it is not.
  const [unsaved, setUnsaved] = useState<string | null>(null);
  // A ref, not the state: a second Ctrl+Enter arrives before the re-render that disables Send.
  const sendingRef = useRef(false);
  const fieldsRef = useRef(fields);
  fieldsRef.current = fields;
  const editorRef = useRef<RichTextEditorHandle | null>(null);
  const toInput = useRef<HTMLInputElement | null>(null);
  const onDirtyRef = useRef(onDirtyChange);
  onDirtyRef.current = onDirtyChange;

  // An empty body is stored as no HTML rather than the editor's empty paragraph.
  const currentDraft = (): ComposeDraft => {
    const editor = editorRef.current;
    const html = !editor || editor.isEmpty() ? '' : editor.getHTML();
    return { ...fieldsRef.current, html, ...sendState.stored() };
  };
  const body = useComposeBody(editorRef, fromGmail);
  const dirtyNow = () => {
    const f = fieldsRef.current;
    const content = fieldsDiffer(f, empty) || !(editorRef.current?.isEmpty() ?? true);
    // A send that may have gone through is kept too, so that the next attempt looks first.
    const sendPending = sendState.unconfirmedSince.current !== undefined;
    return content && (!fromGmail || sendPending || fieldsDiffer(f, start) || body.editedNow());
  };

  const autosave = useDraftAutosave({
    dirtyNow,
    currentDraft,
    setUnsaved,
    sendingRef,
    flushDraftRef,
  });
  const { storeNow, scheduleSave } = autosave;
  const { send, sending, error, checking } = useComposeSend(
    { onSend, lookForEarlierSend, onSentEarlier },
    { ...sendState, startedUnconfirmed: start.unconfirmedSince },
    { fieldsRef, editorRef, toInput, sendingRef },
    autosave,
  );

  // After the commit, so that the first report reads the editor itself.
  useEffect(() => {
    onDirtyRef.current(dirtyNow());
  }, [fields, body.nonEmpty, body.edited]);

  const setField = (name: keyof Fields) => (value: string) => {
    fieldsRef.current = { ...fieldsRef.current, [name]: value };
    setFields(fieldsRef.current);
    scheduleSave();
  };

  const bodyChanged = (nonEmpty: boolean) => {
    if (body.changed(nonEmpty)) scheduleSave();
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
  const copies = useCopiesToggle(start, fields);

  return (
    <section aria-label="Compose" className="compose-view" onKeyDown={onKeyDown}>
      <ComposeHeader profile={profile} onDiscard={discard} />
      <div className="compose-row compose-to">
        <RecipientInput
          value={fields.to}
          onChange={setField('to')}
          placeholder="To"
          inputRef={toInput}
          autoFocusInput
        />
      </div>
      {copies.open && (
        <>
          <RecipientInput
            value={fields.cc}
            onChange={setField('cc')}
            placeholder="Cc"
            autoFocusInput={copies.focus}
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
      <ComposeNotes unsaved={unsaved} error={error} checking={checking} />
      {/* Drawn beside To, but reached by Tab after the text, so To, Subject and the text follow
          each other (see .compose-view in the styles). */}
      <CopiesToggle open={copies.open} onToggle={copies.toggle} />
      <div className="compose-actions">
        <button
          type="button"
          className="dialog-button dialog-button-filled"
          style={toBlank ? { opacity: 0.5 } : undefined}
          disabled={toBlank || sending || checking !== null}
          onClick={() => void send()}
        >
          {sending ? 'Sending...' : 'Send'}
        </button>
      </div>
    </section>
  );
}

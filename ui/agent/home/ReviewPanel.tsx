// The mail behind one attention item with the actions that clear it, worked from the keyboard. Its
// keys are caught on the window before anyone else sees them, so the agent home's and the frame's
// keys stay quiet for a key the panel handled; keys it does not know (j, k) pass on.
import { X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Kbd, ShortcutRail } from '../../shell/Kbd';
import { messageOf } from '../../shell/bridge';
import {
  bindingOf,
  bindKeys,
  chipFor,
  handlerOf,
  isTypingTarget,
  keyOwnerSelector,
  type KeyHandlers,
} from '../../shell/keys';
import { reviewPanelKeys, viewHints } from '../../shell/keymaps';
import { useAnyModal } from '../../shell/modalGate';
import { EmailFrame } from '../../mail/EmailFrame';
import { extractBody, messageDate, messageSubject, parseSender } from '../../mail/model/message';
import type { GmailThread } from '../../mail/model/types';
import type { ReviewPanelProps } from '../types';
import { SenderTile } from './HomeRows';
import './agentHome.css';

// Enter or Space on a focused button is that button's own activation.
function leftToTarget(event: KeyboardEvent): boolean {
  const target = event.target;
  if (!(target instanceof Element)) return false;
  if (isTypingTarget(target) || target.closest(keyOwnerSelector)) return true;
  // A key meant for an open dialog is the dialog's.
  if (target.closest('[aria-modal="true"]')) return true;
  const activates = event.key === 'Enter' || event.key === ' ';
  return activates && target.closest('button') !== null;
}

type ReviewPanelKey = (typeof reviewPanelKeys)[number]['id'];

type ThreadState =
  | { itemId: string; status: 'loading' }
  | { itemId: string; status: 'ready'; thread: GmailThread | null }
  | { itemId: string; status: 'failed'; error: string };

function useReviewThread(props: ReviewPanelProps): ThreadState {
  const { item, getThread, getCachedThread } = props;
  const cached = item.threadId === '' ? undefined : getCachedThread(item.threadId);
  const [loaded, setLoaded] = useState<ThreadState | null>(null);
  const getThreadRef = useRef(getThread);
  getThreadRef.current = getThread;

  useEffect(() => {
    if (item.threadId === '' || cached) return;
    let current = true;
    setLoaded({ itemId: item.id, status: 'loading' });
    getThreadRef.current(item.threadId).then(
      (thread) => current && setLoaded({ itemId: item.id, status: 'ready', thread }),
      (reason: unknown) =>
        current && setLoaded({ itemId: item.id, status: 'failed', error: messageOf(reason) }),
    );
    return () => {
      current = false;
    };
    // The load is keyed by the item: a new item drops the answer for the one before.
  }, [item.id, item.threadId, cached]);

  if (item.threadId === '') return { itemId: item.id, status: 'ready', thread: null };
  if (cached) return { itemId: item.id, status: 'ready', thread: cached };
  if (loaded === null || loaded.itemId !== item.id) return { itemId: item.id, status: 'loading' };
  return loaded;
}

function ReviewActionButton({
  chip,
  label,
  onClick,
}: {
  chip: string;
  label: string;
  onClick: () => void;
}) {
  return (
    <button type="button" className="review-action-button" onClick={onClick}>
      <Kbd>{chip}</Kbd>
      <span>{label}</span>
    </button>
  );
}

export function ReviewPanel(props: ReviewPanelProps & { embedded?: boolean }) {
  const { item, embedded = false } = props;
  const latest = useRef(props);
  latest.current = props;
  const anyModal = useAnyModal();

  const handlers: KeyHandlers<ReviewPanelKey> = {
    archive: () => latest.current.onArchive(),
    dismiss: () => latest.current.onDismiss(),
    trash: () => latest.current.onTrash(),
    remind: () => latest.current.onRemind(),
    star: () => latest.current.onToggleStar(),
    reply: () => latest.current.onReply(),
    forward: () => latest.current.onForward(),
    open: () => latest.current.onOpenThread(),
    close: () => latest.current.onClose(),
  };
  // The mail's frame passes up the name of a key of this keymap, pressed with no modifier.
  const keys = bindKeys(reviewPanelKeys, handlers);
  const runKey = (key: string) => {
    const entry = keys[key];
    if (entry) handlerOf(entry)();
  };
  const run = useRef({ handlers, runKey });
  run.current = { handlers, runKey };

  useEffect(() => {
    if (anyModal) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.altKey || leftToTarget(event)) return;
      const id = bindingOf(reviewPanelKeys, event);
      if (id === undefined) return;
      run.current.handlers[id]?.();
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => window.removeEventListener('keydown', onKeyDown, true);
  }, [anyModal]);

  const state = useReviewThread(props);
  const messages = state.status === 'ready' ? (state.thread?.messages ?? []) : [];
  const last = messages[messages.length - 1];
  const sender = last ? parseSender(last) : { name: item.sender, email: item.senderEmail };
  const subject = last ? messageSubject(last) : item.title;
  const date = last
    ? messageDate(last).toLocaleString(undefined, {
        month: 'short',
        day: 'numeric',
        hour: 'numeric',
        minute: '2-digit',
      })
    : item.time;
  const body = last ? extractBody(last) : null;
  const shownName = sender.name || sender.email;
  const withAddress =
    sender.email !== '' && sender.email !== shownName
      ? `${shownName} <${sender.email}>`
      : shownName;

  let content;
  if (state.status === 'loading') content = <div className="review-muted">Loading email...</div>;
  else if (state.status === 'failed') content = <div className="review-error">{state.error}</div>;
  else if (body && body.content !== '' && body.isHtml)
    content = (
      <EmailFrame
        html={body.content}
        maxWidth="100%"
        margin="0"
        pendingCidImages={body.pendingCidImages}
        onShortcut={(key) => run.current.runKey(key)}
      />
    );
  else if (body && body.content !== '')
    content = <div className="review-plain-body">{body.content}</div>;
  else content = <div className="review-muted">Email content is not available.</div>;

  return (
    <section
      aria-label={`Review ${item.title}`}
      className="review-panel"
      data-embedded={embedded || undefined}
    >
      <header className="review-header">
        <div>
          <div className="review-header-title">Requires attention</div>
          <div className="review-header-action">{item.action}</div>
        </div>
        <button
          type="button"
          className="review-close"
          title="Close"
          aria-label="Close"
          onClick={() => latest.current.onClose()}
        >
          <X size={14} />
        </button>
      </header>
      <div className="review-scroll">
        <SenderTile item={item} />
        <h2 className="review-subject">{subject}</h2>
        <div className="review-sender">{withAddress}</div>
        <div className="review-date">{date}</div>
        <div className="review-why">
          <div className="review-why-title">Why it needs attention</div>
          <div>{item.detail || 'The agent marked this thread as needing your input.'}</div>
        </div>
        <div className="review-actions">
          <ReviewActionButton
            chip={chipFor(reviewPanelKeys, 'archive')}
            label="Archive and clear"
            onClick={() => latest.current.onArchive()}
          />
          <ReviewActionButton
            chip={chipFor(reviewPanelKeys, 'dismiss')}
            label="Clear only"
            onClick={() => latest.current.onDismiss()}
          />
          <ReviewActionButton
            chip={chipFor(reviewPanelKeys, 'open')}
            label="Open full thread"
            onClick={() => latest.current.onOpenThread()}
          />
        </div>
        <div className="review-body">{content}</div>
      </div>
      <ShortcutRail shortcuts={viewHints.review} />
    </section>
  );
}

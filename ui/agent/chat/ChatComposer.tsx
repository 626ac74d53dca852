// The field under the transcript: the actions strip, attached files, the text, the approval mode,
// and Send or Stop.
import { useEffect, useRef, useState, type FormEvent, type KeyboardEvent } from 'react';
import { trimWs } from '../../mail/model/text';
import { bindingOf, metaHeld } from '../../shell/keys';
import { chatComposerKeys, frameKeys } from '../../shell/keymaps';
import { useThreadMetadataContext } from '../../mail/ThreadMetadataProvider';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../shell/DropdownMenu';
import { useLabelNames } from '../../mail/labelNames';
import { transcriptActionIcons } from '../cards/actionIcons';
import { callsThatRan } from './callRows';
import { ActionStripIcon } from '../cards/icons';
import { toolInitials } from '../cards/toolDisplayModel';
import { toolIconCandidates } from '../cards/actionIcons';
import type { AgentApprovalMode, AgentMessage } from '../types';
import {
  composeWithAttachments,
  maxChatAttachments,
  readChatAttachment,
  type ChatAttachment,
} from './attachments';
import { AddContextMenu, AttachmentChips } from './ChatAttachments';
import { takeFocusBack, useChatFocus, type ChatFocusRefs } from './chatFocus';
import { UnsentQuestion } from './chatTurns';
import { SendOrStopButton } from './SendOrStopButton';
import { ShimmerText } from './ShimmerText';

export const stripIconCount = 6;

const modeNames: Record<AgentApprovalMode, string> = {
  auto: 'Full access',
  approve: 'Needs approval',
};

function ApprovalModePicker({
  mode,
  onChange,
}: {
  mode: AgentApprovalMode;
  onChange: (mode: AgentApprovalMode) => void;
}) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger className="agent-mode-picker" aria-label="Approval mode">
        {modeNames[mode]}
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        {(['auto', 'approve'] as const).map((item) => (
          <DropdownMenuItem key={item} onSelect={() => onChange(item)}>
            {modeNames[item]}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function ActionsStrip({ messages }: { messages: readonly AgentMessage[] }) {
  const labels = useLabelNames();
  const { metadataByThreadId } = useThreadMetadataContext();
  const ran = callsThatRan(messages);
  const count = ran.length;
  if (count === 0) return null;
  const icons = transcriptActionIcons(ran, metadataByThreadId, labels).slice(-stripIconCount);
  return (
    <div className="agent-actions-strip">
      <span>{count === 1 ? '1 action taken' : `${count} actions taken`}</span>
      <span className="agent-strip-icons" style={{ display: 'inline-flex' }}>
        {icons.map((icon, index) => (
          <ActionStripIcon
            key={icon.id}
            tool={icon.tool}
            candidates={toolIconCandidates(icon.tool, icon.detail)}
            initials={toolInitials(icon.detail)}
            overlap={index > 0}
          />
        ))}
      </span>
      {count > icons.length && <span>+{count - icons.length}</span>}
    </div>
  );
}

// Enter sends unless a modifier is held or an input method is composing; WebKit may deliver the
// committing Enter with `isComposing` false but key code 229. The keymap's plain Enter already
// refuses Ctrl, ⌘ and Super; Shift and Alt it leaves free.
export function isSendKey(event: KeyboardEvent<HTMLTextAreaElement>): boolean {
  if (bindingOf(chatComposerKeys, event) !== 'send') return false;
  if (event.shiftKey || event.altKey) return false;
  return !(event.nativeEvent.isComposing || event.keyCode === 229);
}

// Shift+Tab alone: from the field it goes first to a card waiting for an answer.
const isBackTab = (event: KeyboardEvent<HTMLTextAreaElement>) =>
  event.key === 'Tab' && event.shiftKey && !event.altKey && !metaHeld(event);

export interface ChatComposerProps {
  // The chat shown; the field takes the focus when another one opens, and at once when `focusNow`.
  chatId: string | null;
  focusNow: boolean;
  messages: readonly AgentMessage[];
  running: boolean;
  stopping: boolean;
  bounded: boolean;
  approvalMode: AgentApprovalMode;
  onApprovalModeChange: (mode: AgentApprovalMode) => void;
  onSendMessage: (text: string) => Promise<unknown> | void;
  onCancelTurn: () => Promise<unknown> | void;
  onOpenPalette?: () => void;
  takeFieldFocus?: () => boolean;
  focusRefs: ChatFocusRefs;
}

export function ChatComposer(props: ChatComposerProps) {
  const { running, stopping, bounded } = props;
  const [text, setText] = useState('');
  const [attachments, setAttachments] = useState<ChatAttachment[]>([]);
  // The chat a message is being sent in (undefined: none); only that chat's field waits for it.
  const [sendingIn, setSendingIn] = useState<string | null | undefined>(undefined);
  const sending = sendingIn !== undefined && sendingIn === props.chatId;
  const fileInput = useRef<HTMLInputElement | null>(null);
  const field = props.focusRefs.field;
  const chatFocus = useChatFocus();
  const heldRef = useRef(0);
  heldRef.current = attachments.length;

  // What the user types next goes into the chat they just opened or made. A panel that only came
  // back with the window (its first chat) leaves the focus where it is.
  const shownChat = useRef<string | null | undefined>(props.focusNow ? undefined : props.chatId);
  const takeFieldFocus = useRef(props.takeFieldFocus);
  takeFieldFocus.current = props.takeFieldFocus;
  useEffect(() => {
    const made = props.chatId !== null && takeFieldFocus.current?.() === true;
    if (props.chatId === shownChat.current && !made) return;
    const first = shownChat.current === null && !props.focusNow;
    shownChat.current = props.chatId;
    if (made || (!first && (props.chatId !== null || props.focusNow))) field.current?.focus();
  }, [props.chatId, props.focusNow, field]);

  // The field is disabled while a message is sent; the focus it lost then comes back.
  useEffect(() => {
    if (!sending) takeFocusBack(props.focusRefs);
  }, [sending, props.focusRefs]);

  const busy = running || sending || stopping;
  const canSend = !busy && (trimWs(text) !== '' || attachments.length > 0);

  const submit = (event?: FormEvent) => {
    event?.preventDefault();
    if (!canSend) return;
    if (document.activeElement === field.current) props.focusRefs.fieldWantsFocus.current = true;
    const typed = { text, attachments };
    const body = composeWithAttachments(trimWs(text), attachments);
    const chat = props.chatId;
    setSendingIn(chat);
    setText('');
    setAttachments([]);
    Promise.resolve()
      .then(() => props.onSendMessage(body))
      .catch((reason: unknown) => {
        // Not stored: what was typed comes back, unless the user has begun something new.
        if (!(reason instanceof UnsentQuestion)) return;
        setText((now) => (now === '' ? typed.text : now));
        setAttachments((now) => (now.length === 0 ? typed.attachments : now));
      })
      .finally(() => setSendingIn((now) => (now === chat ? undefined : now)));
  };

  const addFiles = async (files: File[]) => {
    const free = maxChatAttachments - heldRef.current;
    if (free <= 0) return;
    const read = await Promise.all(files.slice(0, free).map(readChatAttachment));
    setAttachments((held) => [...held, ...read].slice(0, maxChatAttachments));
  };

  return (
    <form
      className="agent-chat-form"
      onSubmit={submit}
      style={bounded ? { maxWidth: 760, margin: '0 auto', width: '100%' } : undefined}
    >
      <ActionsStrip messages={props.messages} />
      {attachments.length > 0 && (
        <AttachmentChips
          attachments={attachments}
          onRemove={(id) => setAttachments((held) => held.filter((other) => other.id !== id))}
        />
      )}
      <div className="agent-composer-field" style={{ position: 'relative' }}>
        {text === '' && (
          <ShimmerText
            className="agent-composer-placeholder"
            text="Ask the agent..."
            duration={1.6}
            repeatDelay={6}
            style={{ position: 'absolute', pointerEvents: 'none' }}
          />
        )}
        <textarea
          ref={field}
          aria-label="Message"
          rows={bounded ? 3 : 2}
          value={text}
          disabled={sending}
          onChange={(event) => setText(event.target.value)}
          onKeyDown={(event) => {
            if (isBackTab(event) && chatFocus.focusWaitingCard()) {
              event.preventDefault();
              return;
            }
            // The frame's keys stay out of a field; these two are not typing. Escape leaves the
            // field for the chat around it (its text stays), so the next key is a view's again.
            if (bindingOf(frameKeys, event) === 'palette' && props.onOpenPalette) {
              event.preventDefault();
              props.onOpenPalette();
              return;
            }
            if (event.key === 'Escape' && !event.nativeEvent.isComposing) {
              event.preventDefault();
              props.focusRefs.panel.current?.focus();
              return;
            }
            if (!isSendKey(event)) return;
            event.preventDefault();
            if (canSend) submit();
          }}
        />
      </div>
      <div className="agent-composer-row">
        <AddContextMenu onAddFile={() => fileInput.current?.click()} />
        <input
          ref={fileInput}
          type="file"
          multiple
          hidden
          data-testid="chat-file-input"
          onChange={(event) => {
            const files = Array.from(event.target.files ?? []);
            event.target.value = '';
            void addFiles(files);
          }}
        />
        <ApprovalModePicker mode={props.approvalMode} onChange={props.onApprovalModeChange} />
        <SendOrStopButton
          stopping={stopping}
          working={running || sending}
          canSend={canSend}
          onStop={() => void Promise.resolve(props.onCancelTurn()).catch(() => {})}
        />
      </div>
    </form>
  );
}

// One agent conversation and the composer below it, as the whole chat view ("page") or inside a
// tab of the workspace panel ("panel").
import {
  ArrowDown,
  Maximize2,
  Minimize2,
  MoreVertical,
  PanelRightClose,
  Plus,
  X,
} from 'lucide-react';
import { useEffect, useMemo, useRef } from 'react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../shell/DropdownMenu';
import type { RespondToolApproval } from '../cards/ToolCallMessage';
import type { AgentApprovalMode, AgentChat, AgentMessage } from '../types';
import { oneRowPerCall } from './callRows';
import { ChatFocusContext, useChatFocusValue, type ChatFocusRefs } from './chatFocus';
import { ChatComposer } from './ChatComposer';
import { ChatMessageRow } from './ChatMessageRow';
import { useStickToBottom } from './useStickToBottom';

const boundedWidthPx = 760;
const settleScrollMs = 50;

export interface AgentChatPanelProps {
  chat: AgentChat | null;
  messages: AgentMessage[];
  loading: boolean;
  error: string | null;
  running: boolean;
  stopping?: boolean;
  variant: 'page' | 'panel';
  expanded?: boolean;
  hideHeader?: boolean;
  approvalMode: AgentApprovalMode;
  onApprovalModeChange: (mode: AgentApprovalMode) => void;
  onNewChat: () => void;
  onToggleExpanded?: () => void;
  onCollapse?: () => void;
  onRenameChat?: (chat: AgentChat) => void;
  onDeleteChat?: (chatId: string) => void;
  onDismissError?: () => void;
  onSendMessage: (text: string) => Promise<unknown> | void;
  onCancelTurn: () => Promise<unknown> | void;
  onRespondToolApproval: RespondToolApproval;
  // The frame's command palette, which Ctrl/⌘+K opens from the message field too.
  onOpenPalette?: () => void;
  // True once when the chat shown next is one the user just made: its field takes the focus.
  takeFieldFocus?: () => boolean;
}

function CenteredNote({ children }: { children: string }) {
  return <div className="agent-centered-note">{children}</div>;
}

function PanelHeader(props: AgentChatPanelProps) {
  const { chat, variant } = props;
  const title = variant === 'panel' ? 'Chat' : chat?.title || 'Chat';
  return (
    <header className="bar agent-chat-header" style={{ height: 49 }}>
      <h1 className="bar-title">{title}</h1>
      <div className="bar-actions">
        <button type="button" className="plain-button" onClick={props.onNewChat}>
          <Plus size={14} /> New
        </button>
        {chat && props.onDeleteChat && (
          <DropdownMenu>
            <DropdownMenuTrigger
              className="row-menu-trigger"
              title="Chat actions"
              aria-label="Chat actions"
            >
              <MoreVertical size={14} />
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end" onCloseAutoFocus={(event) => event.preventDefault()}>
              {props.onRenameChat && (
                <DropdownMenuItem onSelect={() => props.onRenameChat?.(chat)}>
                  Rename
                </DropdownMenuItem>
              )}
              <DropdownMenuItem
                data-variant="danger"
                onSelect={() => props.onDeleteChat?.(chat.id)}
              >
                Delete
              </DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        )}
        {variant === 'panel' && props.onToggleExpanded && props.onCollapse && (
          <span className="agent-panel-buttons">
            <button
              type="button"
              className="plain-button"
              aria-label={props.expanded ? 'Restore panel width' : 'Expand panel'}
              title={props.expanded ? 'Restore panel width' : 'Expand panel'}
              onClick={props.onToggleExpanded}
            >
              {props.expanded ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
            </button>
            <button
              type="button"
              className="plain-button"
              aria-label="Collapse sidebar"
              title="Collapse sidebar"
              onClick={props.onCollapse}
            >
              <PanelRightClose size={14} />
            </button>
          </span>
        )}
      </div>
    </header>
  );
}

export function AgentChatPanel(props: AgentChatPanelProps) {
  const { chat, messages, loading, error, variant, expanded = false, hideHeader = false } = props;
  const bounded = variant === 'page' || expanded;
  const rows = useMemo(() => oneRowPerCall(messages), [messages]);
  const { containerRef, endRef, isAtBottom, scrollToBottom } = useStickToBottom();
  const panelRef = useRef<HTMLElement>(null);
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  const fieldWantsFocus = useRef(false);
  const focusRefs = useMemo<ChatFocusRefs>(
    () => ({ panel: panelRef, field: fieldRef, fieldWantsFocus }),
    [],
  );
  const chatFocus = useChatFocusValue(focusRefs, variant === 'page');

  // A newly shown chat opens at its end: once on the next frame, once more when late layout settles.
  const scrolledFor = useRef<string | null>(null);
  const chatId = chat?.id ?? null;
  const hasMessages = messages.length > 0;
  useEffect(() => {
    if (chatId === null || !hasMessages || scrolledFor.current === chatId) return;
    scrolledFor.current = chatId;
    const frame = requestAnimationFrame(() => scrollToBottom('instant'));
    const timer = window.setTimeout(() => scrollToBottom('instant'), settleScrollMs);
    return () => {
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [chatId, hasMessages, scrollToBottom]);

  const columnStyle = bounded
    ? { maxWidth: boundedWidthPx, margin: '0 auto', width: '100%' }
    : { width: '100%' };
  return (
    <ChatFocusContext.Provider value={chatFocus}>
      {/* Focusable for the message field's Escape, which leaves the field but not the chat. */}
      <section
        ref={panelRef}
        aria-label="Chat"
        className="agent-chat"
        data-variant={variant}
        tabIndex={-1}
      >
        {!hideHeader && <PanelHeader {...props} />}
        <div
          className="agent-chat-body"
          style={{ position: 'relative', flex: 1, minHeight: 0, display: 'flex' }}
        >
          <div
            ref={containerRef}
            className="agent-chat-scroll"
            data-testid="chat-scroll"
            style={{
              overflowY: 'auto',
              flex: 1,
              padding: variant === 'panel' && !expanded ? 14 : 28,
            }}
          >
            {hasMessages ? (
              <div
                className="agent-chat-transcript"
                style={{ display: 'flex', flexDirection: 'column', gap: 14, ...columnStyle }}
              >
                {rows.map((message, index) => (
                  <ChatMessageRow
                    key={message.id}
                    message={message}
                    previous={rows[index - 1]}
                    onRespondToolApproval={props.onRespondToolApproval}
                  />
                ))}
                <div ref={endRef} className="agent-chat-end" />
              </div>
            ) : loading ? (
              <CenteredNote>Loading messages...</CenteredNote>
            ) : error !== null ? (
              <CenteredNote>{error}</CenteredNote>
            ) : (
              <CenteredNote>Ask the agent to inspect, explain, or prepare work.</CenteredNote>
            )}
          </div>
          <button
            type="button"
            className="agent-scroll-bottom"
            aria-label="Scroll to bottom"
            title="Scroll to bottom"
            data-visible={!isAtBottom}
            tabIndex={isAtBottom ? -1 : 0}
            onClick={() => scrollToBottom('smooth')}
            style={{
              position: 'absolute',
              left: '50%',
              bottom: 16,
              transform: `translateX(-50%) scale(${isAtBottom ? 0.88 : 1})`,
              opacity: isAtBottom ? 0 : 1,
              pointerEvents: isAtBottom ? 'none' : 'auto',
            }}
          >
            <ArrowDown size={14} />
          </button>
        </div>
        <div
          className="agent-composer-fade"
          style={{ height: 56, marginTop: -56, pointerEvents: 'none' }}
        />
        {hasMessages && error !== null && (
          <div role="alert" className="agent-chat-error" style={columnStyle}>
            <span>{error}</span>
            {props.onDismissError && (
              <button
                type="button"
                aria-label="Dismiss error"
                title="Dismiss error"
                onClick={props.onDismissError}
              >
                <X size={12} />
              </button>
            )}
          </div>
        )}
        <ChatComposer
          chatId={chatId}
          focusNow={variant === 'page'}
          messages={rows}
          running={props.running}
          stopping={props.stopping ?? false}
          bounded={bounded}
          approvalMode={props.approvalMode}
          onApprovalModeChange={props.onApprovalModeChange}
          onSendMessage={props.onSendMessage}
          onCancelTurn={props.onCancelTurn}
          onOpenPalette={props.onOpenPalette}
          takeFieldFocus={props.takeFieldFocus}
          focusRefs={focusRefs}
        />
      </section>
    </ChatFocusContext.Provider>
  );
}

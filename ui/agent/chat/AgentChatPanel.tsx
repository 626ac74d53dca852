// The chat view: the chat's messages, a field to write the next one, and in the page variant a
// header with "New" and the chat's Rename and Delete.
import { MoreVertical } from 'lucide-react';
import { useState } from 'react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../shell/DropdownMenu';
import type { AgentApprovalMode, AgentChat, AgentMessage } from '../types';

export interface AgentChatPanelProps {
  chat: AgentChat | null;
  messages: AgentMessage[];
  loading: boolean;
  error: string | null;
  running: boolean;
  variant: 'page' | 'panel';
  expanded?: boolean;
  hideHeader?: boolean;
  approvalMode: AgentApprovalMode;
  onApprovalModeChange: (mode: AgentApprovalMode) => void;
  onNewChat: () => void;
  onToggleExpanded?: () => void;
  onCollapse?: () => void;
  onRenameChat: (chat: AgentChat) => void;
  onDeleteChat: (chatId: string) => void;
  onSendMessage: (text: string) => void;
  onCancelTurn: () => void;
  onRespondToolApproval: (approvalId: string, approved: boolean) => void;
}

export function AgentChatPanel(props: AgentChatPanelProps) {
  const { chat, messages, error, variant, hideHeader } = props;
  const [draft, setDraft] = useState('');
  return (
    <section aria-label="Chat" className="agent-chat" data-variant={variant}>
      {!hideHeader && (
        <header className="bar">
          <h1 className="bar-title">{chat?.title ?? 'Chat'}</h1>
          <div className="bar-actions">
            <button type="button" className="plain-button" onClick={props.onNewChat}>
              New
            </button>
            {chat && (
              <DropdownMenu>
                <DropdownMenuTrigger
                  className="row-menu-trigger"
                  title="Chat actions"
                  aria-label="Chat actions"
                >
                  <MoreVertical size={14} />
                </DropdownMenuTrigger>
                <DropdownMenuContent
                  align="end"
                  onCloseAutoFocus={(event) => event.preventDefault()}
                >
                  <DropdownMenuItem onSelect={() => props.onRenameChat(chat)}>
                    Rename
                  </DropdownMenuItem>
                  <DropdownMenuItem
                    data-variant="danger"
                    onSelect={() => props.onDeleteChat(chat.id)}
                  >
                    Delete
                  </DropdownMenuItem>
                </DropdownMenuContent>
              </DropdownMenu>
            )}
          </div>
        </header>
      )}
      <ol className="agent-chat-transcript">
        {messages.map((message) => (
          <li key={message.id} data-role={message.role}>
            {message.content}
          </li>
        ))}
      </ol>
      {error !== null && (
        <p role="alert" className="agent-chat-error">
          {error}
        </p>
      )}
      {chat && (
        <form
          className="agent-chat-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (draft.trim() === '') return;
            props.onSendMessage(draft);
            setDraft('');
          }}
        >
          <input
            aria-label="Message"
            className="text-field"
            value={draft}
            onChange={(event) => setDraft(event.target.value)}
          />
        </form>
      )}
    </section>
  );
}

// One message of the transcript, with the speaker's label when the speaker changes.
import { ChevronDown, Copy } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { trimWs } from '../../mail/model/text';
import { ToolCallMessage, type RespondToolApproval } from '../cards/ToolCallMessage';
import type { AgentMessage } from '../types';
import { partsOf, type TextPart, type ThinkingPart } from './chatMessages';
import { copyText } from './copyText';
import { InlineMarkdownText } from './InlineMarkdownText';
import { ShimmerText } from './ShimmerText';

const copiedMs = 1200;

function messageSpeaker(role: AgentMessage['role']): 'you' | 'agent' {
  return role === 'user' ? 'you' : 'agent';
}

function CopyMessageButton({ text }: { text: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const label = copied ? 'Copied' : 'Copy message';
  return (
    <button
      type="button"
      className="agent-copy-button"
      aria-label={label}
      title={label}
      onClick={() => {
        void copyText(text).then((ok) => {
          if (!ok) return;
          setCopied(true);
          window.clearTimeout(timer.current);
          timer.current = window.setTimeout(() => setCopied(false), copiedMs);
        });
      }}
    >
      <Copy size={12} />
      <span className="agent-copy-label">{label}</span>
    </button>
  );
}

function ThinkingBlock({ part }: { part: ThinkingPart }) {
  const running = part.status !== 'completed';
  const [open, setOpen] = useState(running);
  useEffect(() => setOpen(running), [running]);
  return (
    <div className="agent-thinking" data-running={running}>
      <button type="button" aria-expanded={open} onClick={() => setOpen((was) => !was)}>
        {running ? <ShimmerText text="Thinking" /> : 'Thinking'}
        <ChevronDown size={12} style={{ transform: open ? 'none' : 'rotate(-90deg)' }} />
      </button>
      {open && (
        <div
          className="agent-thinking-text"
          style={{
            fontStyle: 'italic',
            whiteSpace: 'pre-wrap',
            borderLeft: '2px solid var(--border)',
          }}
        >
          {running ? <ShimmerText text={part.text} /> : part.text}
        </div>
      )}
    </div>
  );
}

function AssistantParts({ message }: { message: AgentMessage }) {
  const parts = partsOf(message).filter(
    (part): part is TextPart | ThinkingPart => part.type === 'text' || part.type === 'thinking',
  );
  const shown = parts.length === 0 ? [{ type: 'text' as const, text: message.content }] : parts;
  return (
    <div className="agent-assistant" style={{ maxWidth: '86%' }}>
      {shown.map((part, index) =>
        trimWs(part.text) === '' ? null : part.type === 'thinking' ? (
          <ThinkingBlock key={index} part={part} />
        ) : (
          <InlineMarkdownText key={index} text={part.text} />
        ),
      )}
    </div>
  );
}

function TextMessage({ message }: { message: AgentMessage }) {
  const user = message.role === 'user';
  return (
    <div className="agent-text-message" data-role={message.role}>
      {user ? (
        <div className="agent-user-bubble">
          <InlineMarkdownText text={message.content} />
        </div>
      ) : (
        <AssistantParts message={message} />
      )}
      <CopyMessageButton text={message.content} />
    </div>
  );
}

function StatusLine({ message }: { message: AgentMessage }) {
  const text = trimWs(message.content) || 'Thinking';
  return (
    <div className="agent-status-line" role="status">
      <ShimmerText text={text} duration={1.5} />
    </div>
  );
}

export function ChatMessageRow({
  message,
  previous,
  onRespondToolApproval,
}: {
  message: AgentMessage;
  previous: AgentMessage | undefined;
  onRespondToolApproval: RespondToolApproval;
}) {
  const speaker = messageSpeaker(message.role);
  const showLabel = !previous || messageSpeaker(previous.role) !== speaker;
  return (
    <div className="agent-message-row" data-speaker={speaker} data-role={message.role}>
      {showLabel && (
        <div className="agent-speaker" style={{ textAlign: speaker === 'you' ? 'right' : 'left' }}>
          {speaker === 'you' ? 'You' : 'Agent'}
        </div>
      )}
      {message.role === 'tool' ? (
        <ToolCallMessage message={message} onRespondToolApproval={onRespondToolApproval} />
      ) : message.role === 'system' ? (
        <StatusLine message={message} />
      ) : (
        <TextMessage message={message} />
      )}
    </div>
  );
}

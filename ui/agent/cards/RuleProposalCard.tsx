// The approval card of a rule tool: the proposed text, editable before it is approved, beside the
// rule it changes as the core found it, and the agent's reason kept apart from both.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { trimWs } from '../../mail/model/text';
import { agentTool } from '../../shell/agentTools';
import { buttonStyles } from '../styles';
import { ApprovalCardFrame } from './ApprovalCardFrame';
import type { ToolCardModel } from './toolDisplayModel';
import type { AnswerChoice } from './toolStatus';

export interface RuleProposalCardProps {
  tool: string;
  model: ToolCardModel;
  args: Record<string, unknown>;
  answering: AnswerChoice;
  onAnswer: (choice: 'approve' | 'deny', args?: Record<string, unknown>) => Promise<void>;
}

const textOf = (value: unknown) => (typeof value === 'string' ? trimWs(value) : '');

// A rule's whole text, however many lines it runs to.
function RuleQuote({ label, text }: { label: string; text: string }) {
  return (
    <div className="agent-rule-quote" role="group" aria-label={label}>
      <div className="agent-rule-label">{label}</div>
      <div className="agent-rule-box agent-rule-text">{text}</div>
    </div>
  );
}

// The text area is as tall as its text, so no line of a proposed rule hides below its edge.
function useFitToText(text: string) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const area = ref.current;
    if (!area) return;
    area.style.height = 'auto';
    if (area.scrollHeight > 0)
      area.style.height = `${area.scrollHeight + area.offsetHeight - area.clientHeight}px`;
  }, [text]);
  return ref;
}

export function RuleProposalCard({ tool, args, answering, onAnswer }: RuleProposalCardProps) {
  const proposed = textOf(args.text);
  const current = textOf(args.currentText);
  const reason = textOf(args.reason);
  const proposal = agentTool(tool)?.proposal;
  const disabling = proposal?.disables === true;
  const [text, setText] = useState(proposed);
  const [editing, setEditing] = useState(false);
  useEffect(() => setText(proposed), [proposed]);
  const area = useFitToText(text);
  const editButton = useRef<HTMLButtonElement>(null);
  // The text as it was when the edit began: Escape puts it back.
  const before = useRef(proposed);

  const startEditing = () => {
    before.current = text;
    setEditing(true);
  };
  // Opened, the text takes the typing at its end.
  useEffect(() => {
    const field = area.current;
    if (!editing || !field) return;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }, [editing, area]);
  const cancelEditing = () => {
    setText(before.current);
    setEditing(false);
    editButton.current?.focus();
  };

  const busy = answering !== null;
  const edited = trimWs(text);
  // A disable has nothing to edit: it goes as it was asked.
  const approve = () =>
    void (
      disabling
        ? onAnswer('approve')
        : onAnswer('approve', { ...args, text: edited === '' ? proposed : edited })
    ).catch(() => {});
  return (
    <ApprovalCardFrame className="agent-approval-card agent-rule-card" label="Rule proposal">
      <h3>{proposal?.heading ?? 'Proposed rule'}</h3>
      <p className="agent-muted">Rules only become active after you approve them.</p>
      {disabling ? (
        <>
          <div className="agent-rule-box">This will disable the selected rule.</div>
          {current !== '' && <RuleQuote label="Rule" text={current} />}
        </>
      ) : (
        <>
          <textarea
            ref={area}
            aria-label="Rule text"
            rows={5}
            readOnly={!editing}
            value={text}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={(event) => {
              if (!editing || event.key !== 'Escape') return;
              event.preventDefault();
              cancelEditing();
            }}
            style={{ ...buttonStyles.textArea, boxSizing: 'border-box', overflow: 'hidden' }}
          />
          {current !== '' && <RuleQuote label="Replaces" text={current} />}
        </>
      )}
      {reason !== '' && (
        <div className="agent-rule-reason" role="group" aria-label="Agent's reason">
          <div className="agent-rule-label">Agent&apos;s reason</div>
          <p className="agent-muted">{reason}</p>
        </div>
      )}
      <div className="agent-approval-actions">
        {!disabling && (
          <button
            ref={editButton}
            type="button"
            style={buttonStyles.secondary}
            disabled={busy}
            onClick={() => (editing ? setEditing(false) : startEditing())}
          >
            {editing ? 'Done' : 'Edit'}
          </button>
        )}
        <button
          type="button"
          style={buttonStyles.secondary}
          disabled={busy}
          onClick={() => void onAnswer('deny').catch(() => {})}
        >
          {answering === 'deny' ? 'Rejecting...' : 'Reject'}
        </button>
        <button
          type="button"
          style={buttonStyles.primary}
          disabled={busy || (!disabling && edited === '')}
          onClick={approve}
        >
          {answering === 'approve' ? 'Saving...' : 'Approve'}
        </button>
      </div>
    </ApprovalCardFrame>
  );
}

// The approval card of a rule tool: the proposed text, editable before it is approved.
import { useEffect, useState } from 'react';
import { trimWs } from '../../mail/model/text';
import { agentTool } from '../../shell/agentTools';
import { buttonStyles } from '../styles';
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

export function RuleProposalCard({ tool, args, answering, onAnswer }: RuleProposalCardProps) {
  const proposed = textOf(args.text);
  const reason = textOf(args.reason);
  const proposal = agentTool(tool)?.proposal;
  const disabling = proposal?.disables === true;
  const [text, setText] = useState(proposed);
  const [editing, setEditing] = useState(false);
  useEffect(() => setText(proposed), [proposed]);

  const busy = answering !== null;
  const edited = trimWs(text);
  const approve = () =>
    void onAnswer('approve', { ...args, text: edited === '' ? proposed : edited }).catch(() => {});
  return (
    <section className="agent-approval-card agent-rule-card" aria-label="Rule proposal">
      <h3>{proposal?.heading ?? 'Proposed rule'}</h3>
      <p className="agent-muted">Rules only become active after you approve them.</p>
      {disabling ? (
        <div className="agent-rule-box">This will disable the selected rule.</div>
      ) : (
        <textarea
          aria-label="Rule text"
          rows={5}
          readOnly={!editing}
          value={text}
          onChange={(event) => setText(event.target.value)}
          style={buttonStyles.textArea}
        />
      )}
      {reason !== '' && <p className="agent-muted">{reason}</p>}
      <div className="agent-approval-actions">
        {!disabling && (
          <button
            type="button"
            style={buttonStyles.secondary}
            disabled={busy}
            onClick={() => setEditing((was) => !was)}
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
    </section>
  );
}

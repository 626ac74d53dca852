// The approval card of every tool that is not a rule tool: what it would do, and the answer.
import { buttonStyles } from '../styles';
import { RawBlock, rawJson, statusLabel, type AnswerChoice } from './cardParts';
import type { ToolCardModel } from './toolDisplayModel';

export interface ToolApprovalCardProps {
  title: string;
  status: string;
  model: ToolCardModel;
  args: Record<string, unknown>;
  answering: AnswerChoice;
  onAnswer: (choice: 'approve' | 'deny') => Promise<void>;
}

export function ToolApprovalCard({
  title,
  status,
  model,
  args,
  answering,
  onAnswer,
}: ToolApprovalCardProps) {
  const busy = answering !== null;
  const line =
    model.context ??
    model.primary ??
    model.secondary ??
    'Review this action before the agent continues.';
  return (
    <section className="agent-approval-card" aria-label="Approval required">
      <header>
        <strong>Approval required</strong>{' '}
        <span className="agent-muted">{statusLabel(status)}</span>
      </header>
      <div className="agent-approval-title">{title}</div>
      <div className="agent-approval-line">{line}</div>
      {model.rows.length > 0 && (
        <dl className="agent-tool-rows">
          {model.rows.slice(0, 4).map((row) => (
            <div key={row.label} style={{ display: 'contents' }}>
              <dt>{row.label}</dt>
              <dd>{row.value}</dd>
            </div>
          ))}
        </dl>
      )}
      <div className="agent-approval-actions">
        <button
          type="button"
          style={buttonStyles.secondary}
          disabled={busy}
          onClick={() => void onAnswer('deny').catch(() => {})}
        >
          {answering === 'deny' ? 'Denying...' : 'Deny'}
        </button>
        <button
          type="button"
          style={buttonStyles.primary}
          disabled={busy}
          onClick={() => void onAnswer('approve').catch(() => {})}
        >
          {answering === 'approve' ? 'Approving...' : 'Approve'}
        </button>
      </div>
      <details className="agent-raw-details">
        <summary>Raw request</summary>
        <RawBlock text={rawJson(args)} />
      </details>
    </section>
  );
}

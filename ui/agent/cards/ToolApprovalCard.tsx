// The approval card of every tool that is not a rule tool: what it would do, and the answer.
// A card about a Gmail thread the page does not know yet shows the id, and Approve waits until
// Gmail has answered or the wait has ended.
import { buttonStyles } from '../styles';
import { ApprovalCardFrame } from './ApprovalCardFrame';
import { RawBlock, rawJson } from './RawBlock';
import {
  threadDetailsFailedText,
  threadDetailsLoadingText,
  type ThreadDetailsState,
} from './threadDetails';
import type { ToolCardModel } from './toolDisplayModel';
import type { AnswerChoice } from './toolStatus';

// A draft's recipients and body all stay on the card; other tools show their first rows.
const shownRowCount = 4;

export interface ToolApprovalCardProps {
  title: string;
  model: ToolCardModel;
  threadDetails: ThreadDetailsState;
  args: Record<string, unknown>;
  answering: AnswerChoice;
  onAnswer: (choice: 'approve' | 'deny') => Promise<void>;
}

export function ToolApprovalCard({
  title,
  model,
  threadDetails,
  args,
  answering,
  onAnswer,
}: ToolApprovalCardProps) {
  const busy = answering !== null;
  const threadNote =
    threadDetails === 'loading'
      ? threadDetailsLoadingText
      : threadDetails === 'failed'
        ? threadDetailsFailedText
        : undefined;
  const rows = model.kind === 'draft' ? model.rows : model.rows.slice(0, shownRowCount);
  const line =
    model.context ??
    model.primary ??
    model.secondary ??
    'Review this action before the agent continues.';
  return (
    <ApprovalCardFrame className="agent-approval-card" label="Approval required">
      <header>
        <strong>Approval required</strong>
      </header>
      <div className="agent-approval-title">{title}</div>
      <div className="agent-approval-line">{line}</div>
      {threadNote && model.threadId && (
        <div className="agent-approval-thread" role="status">
          <code>{model.threadId}</code> <span className="agent-muted">{threadNote}</span>
        </div>
      )}
      {rows.length > 0 && (
        <dl className="agent-tool-rows">
          {rows.map((row, at) => (
            <div key={`${at}-${row.label}`} style={{ display: 'contents' }}>
              <dt>{row.label}</dt>
              <dd style={{ whiteSpace: 'pre-wrap' }}>{row.value}</dd>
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
          disabled={busy || threadDetails === 'loading'}
          onClick={() => void onAnswer('approve').catch(() => {})}
        >
          {answering === 'approve' ? 'Approving...' : 'Approve'}
        </button>
      </div>
      <details className="agent-raw-details">
        <summary>Raw request</summary>
        <RawBlock text={rawJson(args)} />
      </details>
    </ApprovalCardFrame>
  );
}

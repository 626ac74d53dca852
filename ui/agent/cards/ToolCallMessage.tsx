// One tool message of the transcript: a collapsible card, or an approval card while the tool waits.
import { ChevronDown } from 'lucide-react';
import { useState } from 'react';
import { useThreadMetadataContext } from '../../mail/ThreadMetadataProvider';
import { agentTool } from '../../shell/agentTools';
import { useLabelNames } from '../../mail/labelNames';
import { useChatFocus } from '../chat/chatFocus';
import { toolPartOf, type ToolCallPart } from '../chat/chatMessages';
import { ShimmerText } from '../chat/ShimmerText';
import type { AgentMessage } from '../types';
import { toolIconCandidates } from './actionIcons';
import { ActionItemIcon, FaviconTile, statusGroup, type StatusGroup } from './icons';
import { RawBlock, rawJson } from './RawBlock';
import { RuleProposalCard } from './RuleProposalCard';
import { ToolApprovalCard } from './ToolApprovalCard';
import { threadDetailsFailedText, useThreadDetails } from './threadDetails';
import {
  describesGmailThread,
  joinParts,
  toolDisplayModel,
  toolInitials,
  type ToolCardModel,
} from './toolDisplayModel';
import { statusLabel, type AnswerChoice } from './toolStatus';

// Why a call failed, as the core stored it, on the card's face: its first line, kept short.
const reasonLimit = 300;
function failureReason(output: string | null | undefined): string | undefined {
  const line = output?.trim().split('\n', 1)[0]?.trim() ?? '';
  if (line === '') return undefined;
  return line.length > reasonLimit ? `${line.slice(0, reasonLimit - 1)}…` : line;
}

export type RespondToolApproval = (
  requestId: string,
  approved: boolean,
  args?: Record<string, unknown>,
) => Promise<void> | void;

export function ToolIcon({
  tool,
  model,
  group,
}: {
  tool: string;
  model: ToolCardModel;
  group: StatusGroup;
}) {
  if (agentTool(tool)?.icon === 'actionItem') return <ActionItemIcon group={group} />;
  return (
    <FaviconTile
      candidates={toolIconCandidates(tool, model)}
      initials={toolInitials(model)}
      group={group}
    />
  );
}

// Cards that never ask Gmail about their thread: the action item and the draft show only what
// their arguments say.
function showsOwnWords(model: ToolCardModel): boolean {
  return model.kind === 'action_item' || model.kind === 'draft';
}

export function ToolCallMessage({
  message,
  onRespondToolApproval,
}: {
  message: AgentMessage;
  onRespondToolApproval: RespondToolApproval;
}) {
  const part = toolPartOf(message);
  if (!part) return null;
  return <ToolCard part={part} onRespondToolApproval={onRespondToolApproval} />;
}

function ToolCard({
  part,
  onRespondToolApproval,
}: {
  part: ToolCallPart;
  onRespondToolApproval: RespondToolApproval;
}) {
  const labels = useLabelNames();
  const { metadataByThreadId } = useThreadMetadataContext();
  const model = toolDisplayModel(part, labels, metadataByThreadId);
  const threadDetails = useThreadDetails(showsOwnWords(model) ? undefined : model.threadId);
  const waitsForThread = describesGmailThread(model.kind);
  const [answering, setAnswering] = useState<AnswerChoice>(null);
  const [open, setOpen] = useState(false);
  const focus = useChatFocus();
  const status = part.status || 'running';

  if (status === 'approval_required' && part.requestId) {
    const requestId = part.requestId;
    const answer = async (
      choice: 'approve' | 'deny',
      args?: Record<string, unknown>,
    ): Promise<void> => {
      setAnswering(choice);
      try {
        await onRespondToolApproval(requestId, choice === 'approve', args);
        focus.cardAnswered();
      } finally {
        setAnswering(null);
      }
    };
    if (model.kind === 'rule_change')
      return (
        <RuleProposalCard
          tool={part.tool}
          model={model}
          args={part.arguments ?? {}}
          answering={answering}
          onAnswer={answer}
        />
      );
    return (
      <ToolApprovalCard
        title={part.title || part.tool || 'Tool'}
        model={model}
        threadDetails={waitsForThread ? threadDetails : 'none'}
        args={part.arguments ?? {}}
        answering={answering}
        onAnswer={answer}
      />
    );
  }

  const group = statusGroup(status);
  const active = group === 'active';
  const title = part.title || part.tool || 'Tool';
  const failedNote =
    waitsForThread && threadDetails === 'failed' ? threadDetailsFailedText : undefined;
  const detail =
    joinParts(model.context, failedNote) ?? (active ? 'Working' : 'Waiting for details');
  const shimmerOr = (text: string) => (active ? <ShimmerText text={text} /> : text);
  const reason = status === 'failed' ? failureReason(part.output) : undefined;
  return (
    <div className="agent-tool-card" data-status={status} style={{ maxWidth: '92%' }}>
      <button
        type="button"
        className="agent-tool-card-head"
        aria-expanded={open}
        onClick={() => setOpen((was) => !was)}
        style={{ minHeight: 56 }}
      >
        <ToolIcon tool={part.tool} model={model} group={group} />
        <span className="agent-tool-card-lines">
          <span className="agent-tool-card-title">
            <strong>{shimmerOr(title)}</strong>{' '}
            <span className="agent-tool-card-status">{shimmerOr(statusLabel(status))}</span>
          </span>
          <span className="agent-tool-card-context">
            {model.context === undefined && active ? shimmerOr(detail) : detail}
          </span>
          {reason !== undefined && <span className="agent-tool-card-reason">{reason}</span>}
        </span>
        <ChevronDown size={14} style={{ transform: open ? 'none' : 'rotate(-90deg)' }} />
      </button>
      {open && (
        <div className="agent-tool-card-body">
          {model.rows.length > 0 && (
            <dl className="agent-tool-rows" style={{ gridTemplateColumns: '72px 1fr' }}>
              {model.rows.map((row, at) => (
                <div key={`${at}-${row.label}`} style={{ display: 'contents' }}>
                  <dt>{row.label}</dt>
                  <dd>{row.value}</dd>
                </div>
              ))}
            </dl>
          )}
          <details className="agent-raw-details">
            <summary>Raw details</summary>
            <RawBlock text={rawJson(part.arguments)} />
            {part.output !== null && part.output !== undefined && <RawBlock text={part.output} />}
          </details>
        </div>
      )}
    </div>
  );
}

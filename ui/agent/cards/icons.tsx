// The site icons of tool cards and of the composer's strip, with initials where no icon loads.
import { useState } from 'react';
import { faviconUrl } from '../../mail/senderHelpers';
import { agentTool } from '../../shell/agentTools';

export type StatusGroup = 'completed' | 'failed' | 'active' | 'waiting';

export function statusGroup(status: string): StatusGroup {
  if (status === 'succeeded' || status === 'approved') return 'completed';
  if (status === 'failed' || status === 'denied' || status === 'cancelled') return 'failed';
  if (status === 'approval_required') return 'waiting';
  return 'active';
}

const statusDotColours: Record<StatusGroup, string> = {
  failed: '#d14c3f',
  completed: '#2dbf6e',
  active: 'var(--text-muted)',
  waiting: 'var(--text-muted)',
};

function StatusDot({ group }: { group: StatusGroup }) {
  return (
    <span
      className="agent-status-dot"
      data-status={group}
      style={{
        position: 'absolute',
        right: -1,
        bottom: -1,
        width: 8,
        height: 8,
        borderRadius: '50%',
        background: statusDotColours[group],
        boxShadow: '0 0 0 2px var(--bg)',
      }}
    />
  );
}

function CheckCircle({ size }: { size: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" aria-hidden="true">
      <circle cx="12" cy="12" r="10" stroke="rgba(34, 197, 94, 0.85)" strokeWidth="2" />
      <path d="m8 12 3 3 5-6" stroke="rgba(34, 197, 94, 0.85)" strokeWidth="2" />
    </svg>
  );
}

// Walks the candidates as each image fails; initials after the last one. A new candidate list
// starts over.
export function useCandidateWalk(candidates: readonly string[]) {
  const key = candidates.join('\n');
  const [failed, setFailed] = useState({ key, count: 0 });

  // The count belongs to the list it was made for, and no effect resets it: a failure that landed
  // before such a reset would leave a broken image up for good.
  const count = failed.key === key ? failed.count : 0;
  const domain = candidates[count];
  const src = domain === undefined ? null : faviconUrl(domain, { exact: true });
  const onError = () => setFailed({ key, count: count + 1 });
  return { src, onError };
}

const tileStyle = {
  position: 'relative' as const,
  width: 28,
  height: 28,
  flex: '0 0 28px',
  borderRadius: 7,
  background: 'var(--bg-subtle)',
  border: '1px solid var(--border)',
  display: 'grid',
  placeItems: 'center',
  fontSize: 11,
  fontWeight: 600,
  color: 'var(--text-secondary)',
};

export function FaviconTile({
  candidates,
  initials,
  group,
}: {
  candidates: readonly string[];
  initials: string;
  group: StatusGroup;
}) {
  const { src, onError } = useCandidateWalk(candidates);
  return (
    <span className="agent-tool-icon" style={tileStyle}>
      {src ? (
        <img key={src} src={src} alt="" width={16} height={16} onError={onError} />
      ) : (
        <span className="agent-tool-initials">{initials}</span>
      )}
      <StatusDot group={group} />
    </span>
  );
}

export function ActionItemIcon({ group }: { group: StatusGroup }) {
  return (
    <span className="agent-tool-icon" style={tileStyle}>
      <CheckCircle size={16} />
      <StatusDot group={group} />
    </span>
  );
}

const stripStyle = {
  width: 18,
  height: 18,
  borderRadius: '50%',
  background: 'var(--bg-subtle)',
  border: '1px solid var(--border)',
  display: 'grid',
  placeItems: 'center',
  fontSize: 8,
  fontWeight: 600,
  overflow: 'hidden',
  color: 'var(--text-secondary)',
};

export function ActionStripIcon({
  tool,
  candidates,
  initials,
  overlap,
}: {
  tool: string;
  candidates: readonly string[];
  initials: string;
  overlap: boolean;
}) {
  const style = { ...stripStyle, marginLeft: overlap ? -6 : 0 };
  if (agentTool(tool)?.icon === 'actionItem')
    return (
      <span className="agent-strip-icon" style={style}>
        <CheckCircle size={12} />
      </span>
    );
  return <FaviconStripIcon candidates={candidates} initials={initials} style={style} />;
}

function FaviconStripIcon({
  candidates,
  initials,
  style,
}: {
  candidates: readonly string[];
  initials: string;
  style: React.CSSProperties;
}) {
  const { src, onError } = useCandidateWalk(candidates);
  return (
    <span className="agent-strip-icon" style={style}>
      {src ? <img key={src} src={src} alt="" width={12} height={12} onError={onError} /> : initials}
    </span>
  );
}

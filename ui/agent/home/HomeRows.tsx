// The agent home's rows: the attention row, the collapsible update group with its rows, and the
// sender tile. Every text shown came from mail or model output: it is rendered as text, and no link
// is ever made from it.
import { ChevronRight } from 'lucide-react';
import { useEffect, useMemo, useState, type MouseEvent } from 'react';
import { useThreadMetadataContext } from '../../mail/ThreadMetadataProvider';
import { useCandidateWalk } from '../cards/icons';
import { faviconDomainCandidates } from '../cards/toolDisplayModel';
import { buttonStyles } from '../styles';
import type { AgentHomeItem, AgentUpdateGroup } from '../types';
import type { SuggestionDecision } from './homeTypes';
import {
  applyThreadMetadata,
  groupNoun,
  itemInitials,
  suggestionsAction,
  updateRowSubtitle,
  updateRowTitle,
  unsubscribeLinkText,
  type UnsubscribeResolution,
} from './agentHomeModel';

export function SenderTile({ item }: { item: AgentHomeItem }) {
  const candidates = useMemo(() => faviconDomainCandidates(item.domain), [item.domain]);
  const { src, onError } = useCandidateWalk(candidates);
  return (
    <span className="agent-sender-tile">
      {src ? (
        <img src={src} alt="" width={16} height={16} onError={onError} />
      ) : (
        <span className="agent-sender-initials">{itemInitials(item)}</span>
      )}
    </span>
  );
}

const quietButton = { ...buttonStyles.quiet, cursor: 'pointer' };

// The row's own buttons act without the click also reaching the row.
const only = (act: () => void) => (event: MouseEvent) => {
  event.stopPropagation();
  act();
};

export function AttentionRow({
  item,
  selected,
  select,
  review,
}: {
  item: AgentHomeItem;
  selected: boolean;
  select: () => void;
  review: () => void;
}) {
  return (
    <div
      role="option"
      aria-selected={selected}
      aria-label={item.title}
      className="agent-attention-row"
      onClick={select}
    >
      <span className="agent-attention-tile">
        <SenderTile item={item} />
      </span>
      <span className="agent-row-text">
        <span className="agent-row-title">{item.title}</span>
        <span className="agent-row-subtitle">{item.source}</span>
      </span>
      <span className="agent-row-actions">
        {item.threadId !== '' && (
          <button type="button" style={quietButton} onClick={only(review)}>
            Review
          </button>
        )}
        {/* Asking the agent about an item has no action yet: the click selects the row. */}
        <button type="button" style={quietButton}>
          Ask agent
        </button>
        <span className="agent-row-time">{item.time}</span>
      </span>
    </div>
  );
}

export function UpdateGroup({
  group,
  open,
  toggle,
  review,
  resolve,
  findLink,
}: {
  group: AgentUpdateGroup;
  open: boolean;
  toggle: () => void;
  review: (threadId: string) => void;
  resolve: (row: AgentHomeItem, decision: SuggestionDecision) => void;
  findLink: FindUnsubscribeLink;
}) {
  return (
    <div className="agent-update-group">
      <button
        type="button"
        className="agent-update-group-head"
        aria-expanded={open}
        onClick={toggle}
      >
        <span className="agent-update-chevron" data-open={open || undefined}>
          <ChevronRight size={14} />
        </span>
        <span className="agent-update-check" aria-hidden="true">
          ✓
        </span>
        <span className="agent-update-group-text">
          <span className="agent-update-group-action">{group.action}</span>{' '}
          <span className="agent-update-group-count">{group.items.length}</span>{' '}
          <span>{groupNoun(group)}</span>
        </span>
        <span className="agent-update-group-source">Gmail</span>
        <span className="agent-row-time">{group.time}</span>
      </button>
      {open && (
        <div className="agent-update-rows">
          {group.items.map((row) => (
            <UpdateRow
              key={row.id}
              row={row}
              review={review}
              resolve={resolve}
              findLink={findLink}
            />
          ))}
        </div>
      )}
    </div>
  );
}

export type FindUnsubscribeLink = (row: AgentHomeItem) => Promise<UnsubscribeResolution>;

// Where the suggestion's Unsubscribe would go, once the lookup has answered.
function SuggestionLink({ row, findLink }: { row: AgentHomeItem; findLink: FindUnsubscribeLink }) {
  const [text, setText] = useState<string | null>(null);
  const { unsubscribeId, senderEmail, threadId } = row;
  useEffect(() => {
    let shown = true;
    setText(null);
    void findLink(row).then((found) => {
      if (shown) setText(unsubscribeLinkText(found));
    });
    return () => {
      shown = false;
    };
    // The lookup is keyed by these three: the rest of the row does not change where it goes.
  }, [findLink, unsubscribeId, senderEmail, threadId]);
  return text === null ? null : <span className="agent-row-link">{text}</span>;
}

export function UpdateRow({
  row: stored,
  review,
  resolve,
  findLink,
}: {
  row: AgentHomeItem;
  review: (threadId: string) => void;
  resolve: (row: AgentHomeItem, decision: SuggestionDecision) => void;
  findLink: FindUnsubscribeLink;
}) {
  const { metadataByThreadId, ensureThreadMetadata } = useThreadMetadataContext();
  const threadId = stored.threadId;
  useEffect(() => {
    if (threadId !== '') ensureThreadMetadata(threadId);
  }, [threadId, ensureThreadMetadata]);
  const isSuggestion = stored.action === suggestionsAction && Boolean(stored.unsubscribeId);
  // A suggestion is about the sender it names: its thread may hold another sender's mail.
  const row =
    isSuggestion || threadId === ''
      ? stored
      : applyThreadMetadata(stored, metadataByThreadId.get(threadId));
  const opens = !isSuggestion && threadId !== '';
  return (
    <div
      className="agent-update-row"
      data-clickable={opens || undefined}
      onClick={opens ? () => review(threadId) : undefined}
    >
      <SenderTile item={row} />
      <span className="agent-row-text">
        <span className="agent-row-title">{updateRowTitle(row)}</span>
        <span className="agent-row-subtitle">{updateRowSubtitle(row)}</span>
        {isSuggestion && <SuggestionLink row={stored} findLink={findLink} />}
      </span>
      <span className="agent-row-actions">
        {isSuggestion && (
          <>
            <button
              type="button"
              style={buttonStyles.secondary}
              onClick={only(() => resolve(stored, 'approve'))}
            >
              Unsubscribe
            </button>
            <button
              type="button"
              style={buttonStyles.secondary}
              onClick={only(() => resolve(stored, 'reject'))}
            >
              Reject
            </button>
          </>
        )}
        {opens && (
          <button type="button" style={quietButton} onClick={only(() => review(threadId))}>
            Review
          </button>
        )}
        <span className="agent-row-time">{row.time}</span>
      </span>
    </div>
  );
}

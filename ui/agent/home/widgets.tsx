// The building blocks of the agent home: the section frame, the digest's two menus, the attention
// row, the collapsible update group with its rows, and the sender tile. Every text shown came from
// mail or model output: it is rendered as text, and no link is ever made from it.
import { Check, ChevronRight, ListFilter } from 'lucide-react';
import { useEffect, useMemo, useState, type MouseEvent, type ReactNode } from 'react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../shell/DropdownMenu';
import { useThreadMetadataContext } from '../../mail/ThreadMetadataProvider';
import { useCandidateWalk } from '../cards/icons';
import { faviconDomainCandidates } from '../cards/toolDisplayModel';
import { buttonStyles } from '../styles';
import type { AgentHomeItem, AgentUpdateGroup } from '../types';
import type { SuggestionDecision } from './homeTypes';
import {
  activityFilterOptions,
  applyThreadMetadata,
  groupNoun,
  itemInitials,
  suggestionsAction,
  timeframeOptions,
  updateRowSubtitle,
  updateRowTitle,
  unsubscribeLinkText,
  type ActivityFilterKey,
  type ActivityFilters,
  type UnsubscribeResolution,
} from './agentHomeModel';

export function AgentHomeSection({
  title,
  count,
  accessory,
  empty,
  errors,
  children,
}: {
  title: string;
  count: number;
  accessory?: ReactNode;
  empty: string;
  // Failures of this section's loads and actions, shown under the rows still held.
  errors: readonly string[];
  children?: ReactNode;
}) {
  return (
    <section className="agent-home-section" aria-label={title}>
      <div className="agent-home-section-head">
        <h2 className="agent-home-section-title">
          {title} <span className="agent-home-section-count">{count}</span>
        </h2>
        {accessory && <div className="agent-home-section-accessory">{accessory}</div>}
      </div>
      <div className="agent-home-section-rows">
        {count === 0 && errors.length === 0 ? <EmptyRow text={empty} /> : children}
        {errors.map((error, index) => (
          <div key={index} className="agent-home-error-row" role="status">
            {error}
          </div>
        ))}
      </div>
    </section>
  );
}

export function EmptyRow({ text }: { text: string }) {
  return <div className="agent-home-empty-row">{text}</div>;
}

// Choosing a row flips its filter and keeps the menu open for the next.
export function ActivityFilterMenu({
  filters,
  toggle,
}: {
  filters: ActivityFilters;
  toggle: (key: ActivityFilterKey) => void;
}) {
  const noneOn = activityFilterOptions.every((option) => !filters[option.key]);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          className="agent-home-menu-button"
          title="Filter recent updates"
          aria-label="Filter recent updates"
          data-highlighted-empty={noneOn || undefined}
        >
          <ListFilter size={14} />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" style={{ width: 270 }}>
        <div className="agent-home-menu-heading">Activity digest</div>
        <div className="agent-home-menu-note">Choose what appears in the agent summary.</div>
        {activityFilterOptions.map((option) => (
          <DropdownMenuItem
            key={option.key}
            role="menuitemcheckbox"
            aria-checked={filters[option.key]}
            className="agent-home-filter-item"
            onSelect={(event) => {
              event.preventDefault();
              toggle(option.key);
            }}
          >
            <span className="agent-home-checkbox" data-checked={filters[option.key] || undefined}>
              {filters[option.key] && <Check size={11} />}
            </span>
            <span>
              <span className="agent-home-filter-label">{option.label}</span>
              <span className="agent-home-filter-description">{option.description}</span>
            </span>
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function TimeframeMenu({
  timeframe,
  change,
}: {
  timeframe: string;
  change: (timeframe: string) => void;
}) {
  const label = timeframeOptions.find((option) => option.key === timeframe)?.label ?? 'Today';
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          className="agent-home-menu-button agent-home-timeframe-button"
          title="Change recent update timeframe"
        >
          {label}
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" style={{ width: 170 }}>
        <div className="agent-home-menu-heading">Timeframe</div>
        {timeframeOptions.map((option) => (
          <DropdownMenuItem
            key={option.key}
            role="menuitemradio"
            aria-checked={option.key === timeframe}
            className="agent-home-timeframe-item"
            onSelect={(event) => {
              event.preventDefault();
              change(option.key);
            }}
          >
            <span
              className="agent-home-radio-square"
              data-checked={option.key === timeframe || undefined}
            />
            {option.label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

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

// The threads of the shown label under its header, one row each. The selection is read from its
// own store, so a j or k redraws this view and the two rows whose mark changed, nothing else.
import { useEffect, useLayoutEffect, useRef, type FocusEvent, type ReactNode } from 'react';
import { focusHomeProps } from '../../shell/focusHome';
import { ThreadRow } from '../../mail/ThreadRow';
import type { ThreadSummary } from '../../mail/model/types';
import { PageHeader } from '../sidebar/PageHeader';
import { useSelectedIndex, type ListSelection } from './listSelection';

export interface MailListViewProps {
  labelId: string;
  title: string;
  threads: ThreadSummary[];
  selection: ListSelection;
  loading: boolean;
  loadingMore: boolean;
  error: string | null;
  // Why the list may be stale (Gmail unreachable or refusing), while it is.
  trouble?: string | null;
  onSelect: (threadId: string) => void;
  onRefresh: () => void;
  // Scrolled to within 200 px of the end.
  onNearEnd: () => void;
  headerActions?: ReactNode;
  // True once when the list is to take the focus as it shows (a view just chosen).
  takeFocus?: () => boolean;
}

const systemTitles: Record<string, string> = {
  INBOX: 'Inbox',
  STARRED: 'Starred',
  SENT: 'Sent',
  DRAFT: 'Drafts',
  SPAM: 'Spam',
  TRASH: 'Trash',
  CATEGORY_SOCIAL: 'Social',
  CATEGORY_UPDATES: 'Updates',
  CATEGORY_FORUMS: 'Forums',
  CATEGORY_PROMOTIONS: 'Promotions',
  ALL_MAIL: 'All Mail',
};

// The list's own words for the system labels (Gmail names them in capitals); a user label by its
// name, as `labelName` gives it.
export function listTitle(labelId: string, labelName: (id: string) => string): string {
  return Object.hasOwn(systemTitles, labelId) ? systemTitles[labelId] : labelName(labelId);
}

const emptyTexts: Record<string, string> = {
  STARRED: 'No starred messages.',
  SENT: 'No sent messages.',
  DRAFT: 'No drafts.',
  SPAM: 'No spam.',
  TRASH: 'No trash.',
  CATEGORY_SOCIAL: 'No social messages.',
  CATEGORY_UPDATES: 'No update messages.',
  CATEGORY_FORUMS: 'No forum messages.',
  CATEGORY_PROMOTIONS: 'No promotional messages.',
  ALL_MAIL: 'No messages here.',
};

function EmptyList({ labelId, title }: { labelId: string; title: string }) {
  if (labelId === 'INBOX')
    return (
      <div className="mail-list-inbox-zero">
        <span className="mail-list-zero-first">Inbox zero.</span>
        <span className="mail-list-zero-second">Nice.</span>
      </div>
    );
  return <p className="mail-list-empty">{emptyTexts[labelId] ?? `No messages in ${title}.`}</p>;
}

const nearEndPx = 200;

export function MailListView(props: MailListViewProps) {
  const { threads, onSelect } = props;
  const selectedIndex = useSelectedIndex(props.selection);
  const listRef = useRef<HTMLDivElement>(null);
  const sectionRef = useRef<HTMLElement>(null);
  // At every commit: the request may come while the list is already shown. The selected row takes
  // it, or the list until its rows are there.
  useLayoutEffect(() => {
    if (!props.takeFocus?.()) return;
    const row = listRef.current?.children[selectedIndex];
    (row instanceof HTMLElement ? row : sectionRef.current)?.focus();
  });
  // The focus ring and the selection mark one row: a row the focus comes to (Tab, a click) is the
  // selected one, and while the focus is on a row it goes along with j and k, and to the row that
  // takes the place of one archived or trashed under it. A focus on the list itself goes to the
  // selected row as the rows come.
  const focusedRow = useRef<HTMLElement | null>(null);
  useEffect(() => {
    const list = listRef.current;
    // The selection as it stands now: rows that moved may have moved it since this render.
    const row = list?.children[props.selection.get()];
    row?.scrollIntoView?.({ block: 'nearest' });
    const focused = document.activeElement;
    const onRow = focused?.parentElement === list || focused === sectionRef.current;
    const rowLeft =
      focusedRow.current?.isConnected === false && (focused === null || focused === document.body);
    if (row instanceof HTMLElement && focused !== row && (onRow || rowLeft))
      row.focus({ preventScroll: true });
  }, [props.selection, selectedIndex, threads]);
  const onRowFocus = (event: FocusEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    const index = threads.findIndex((thread) => thread.id === target.dataset.threadId);
    if (index === -1) return;
    focusedRow.current = target;
    props.selection.set(index);
  };
  const onRowBlur = (event: FocusEvent<HTMLDivElement>) => {
    const next = event.relatedTarget;
    if (next instanceof Node && !listRef.current?.contains(next)) focusedRow.current = null;
  };
  const onNearEnd = props.onNearEnd;
  const onScroll = () => {
    const list = listRef.current;
    if (list && list.scrollTop + list.clientHeight >= list.scrollHeight - nearEndPx) onNearEnd();
  };
  return (
    <section
      ref={sectionRef}
      aria-label="Mail list"
      className="mail-list"
      tabIndex={-1}
      {...focusHomeProps}
    >
      <PageHeader title={props.title} onRefresh={props.onRefresh} actions={props.headerActions} />
      {props.trouble && (
        <p role="status" className="mail-list-trouble">
          {props.trouble}
        </p>
      )}
      {props.loading && <p className="mail-list-loading">Loading...</p>}
      {props.error !== null && (
        <p role="alert" className="mail-list-error">
          {props.error}
        </p>
      )}
      {!props.loading && props.error === null && (
        <div
          ref={listRef}
          role="listbox"
          aria-label={props.title}
          className="mail-list-rows"
          onScroll={onScroll}
          onFocus={onRowFocus}
          onBlur={onRowBlur}
        >
          {threads.map((thread, index) => (
            <ThreadRow
              key={thread.id}
              thread={thread}
              selected={index === selectedIndex}
              onSelect={onSelect}
            />
          ))}
          {props.loadingMore && <p className="mail-list-more">Loading more...</p>}
          {threads.length === 0 && <EmptyList labelId={props.labelId} title={props.title} />}
        </div>
      )}
    </section>
  );
}

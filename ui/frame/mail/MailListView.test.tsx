import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ThreadSummary } from '../../mail/model/types';
import { summary } from '../../test/mailbox';
import {
  createListSelection,
  useSelectionFollowsThread,
  type ListSelection,
} from './listSelection';
import { listTitle, MailListView, type MailListViewProps } from './MailListView';

function renderList(extra: Partial<MailListViewProps> = {}) {
  const props: MailListViewProps = {
    labelId: 'INBOX',
    title: 'Inbox',
    threads: [],
    selection: createListSelection(),
    loading: false,
    loadingMore: false,
    error: null,
    onSelect: () => {},
    onRefresh: () => {},
    onNearEnd: vi.fn(),
    ...extra,
  };
  render(<MailListView {...props} />);
  return props;
}

describe('listTitle', () => {
  // Gmail names its system labels in capitals; the list uses its own words for them.
  const gmailNames = (id: string) => ({ STARRED: 'STARRED', Label_9: 'Receipts' })[id] ?? id;
  it.each([
    ['STARRED', 'Starred'],
    ['ALL_MAIL', 'All Mail'],
    ['Label_9', 'Receipts'],
    ['Label_404', 'Label_404'],
  ])('%s → %s', (id, title) => expect(listTitle(id, gmailNames)).toBe(title));
});

describe('MailListView', () => {
  it.each([
    ['STARRED', 'Starred', 'No starred messages.'],
    ['CATEGORY_PROMOTIONS', 'Promotions', 'No promotional messages.'],
    ['ALL_MAIL', 'All Mail', 'No messages here.'],
    ['Label_9', 'Receipts', 'No messages in Receipts.'],
  ])('an empty %s list says %j', (labelId, title, text) => {
    renderList({ labelId, title });
    expect(screen.getByText(text)).toBeVisible();
  });

  it('an empty inbox shows its two lines', () => {
    renderList();
    expect(screen.getByText('Inbox zero.')).toBeVisible();
    expect(screen.getByText('Nice.')).toBeVisible();
  });

  it('marks the selected row from its store, and asks for more near the end', () => {
    const selection = createListSelection();
    const props = renderList({
      threads: [summary('a', 'A'), summary('b', 'B')],
      selection,
      loadingMore: true,
    });
    expect(screen.getByText('Loading more...')).toBeVisible();
    act(() => selection.set(1));
    expect(screen.getByRole('option', { selected: true })).toHaveAttribute('data-thread-id', 'b');
    // jsdom lays nothing out: every size is 0, so any scroll is within 200 px of the end.
    fireEvent.scroll(screen.getByRole('listbox'));
    expect(props.onNearEnd).toHaveBeenCalledOnce();
  });

  it('keeps the focus ring and the selection on one row', () => {
    const selection = createListSelection();
    const threads = [summary('a', 'A'), summary('b', 'B'), summary('c', 'C')];
    const props: MailListViewProps = {
      labelId: 'INBOX',
      title: 'Inbox',
      threads,
      selection,
      loading: false,
      loadingMore: false,
      error: null,
      onSelect: () => {},
      onRefresh: () => {},
      onNearEnd: () => {},
    };
    const { rerender } = render(<MailListView {...props} />);
    const row = (id: string) =>
      screen.getAllByRole('option').find((r) => r.dataset.threadId === id)!;

    act(() => row('c').focus());
    expect(selection.get()).toBe(2);
    act(() => selection.set(1));
    expect(document.activeElement).toBe(row('b'));
    // The focused row goes (archived under it): the focus goes to the row in its place.
    rerender(<MailListView {...props} threads={[threads[0], threads[2]]} />);
    expect(document.activeElement).toBe(row('c'));
    // Focus elsewhere is left alone by j and k.
    const outside = document.createElement('button');
    document.body.append(outside);
    act(() => outside.focus());
    act(() => selection.set(0));
    expect(document.activeElement).toBe(outside);
    outside.remove();
  });

  it('a poll that drops the focused last row leaves the new last row the Tab stop, focused', () => {
    // The list as the frame shows it: its selection follows the rows.
    function Shown({ threads, selection }: { threads: ThreadSummary[]; selection: ListSelection }) {
      useSelectionFollowsThread(selection, { threads, activeLabel: 'INBOX', loading: false });
      return (
        <MailListView
          labelId="INBOX"
          title="Inbox"
          threads={threads}
          selection={selection}
          loading={false}
          loadingMore={false}
          error={null}
          onSelect={() => {}}
          onRefresh={() => {}}
          onNearEnd={() => {}}
        />
      );
    }
    const selection = createListSelection();
    const threads = ['a', 'b', 'c', 'd'].map((id) => summary(id, id.toUpperCase()));
    const { rerender } = render(<Shown threads={threads} selection={selection} />);
    const tabStops = () =>
      screen
        .getAllByRole('option')
        .filter((row) => row.tabIndex === 0)
        .map((row) => row.dataset.threadId);
    act(() => screen.getAllByRole('option')[3].focus());
    expect(tabStops()).toEqual(['d']);
    rerender(<Shown threads={threads.slice(0, 2)} selection={selection} />);
    expect(selection.get()).toBe(1);
    expect(tabStops()).toEqual(['b']);
    expect(document.activeElement).toBe(screen.getAllByRole('option')[1]);
  });
});

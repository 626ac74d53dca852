import { act, render } from '@testing-library/react';
import { memo } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { ThreadRowProps } from '../../mail/ThreadRow';
import { summary } from '../../test/mailbox';
import { createListSelection } from './listSelection';
import { MailListView, type MailListViewProps } from './MailListView';

// Every row drawn, by thread id: the list must redraw only the rows whose props changed.
const drawn: string[] = [];
vi.mock('../../mail/ThreadRow', async (original) => {
  const { ThreadRow: Real } = await original<typeof import('../../mail/ThreadRow')>();
  return {
    ThreadRow: memo(function Counted(props: ThreadRowProps) {
      drawn.push(props.thread.id);
      return <Real {...props} />;
    }),
  };
});

describe('what the list redraws', () => {
  it('a key redraws the two rows whose mark moved; an unchanged list redraws none', () => {
    const threads = ['t0', 't1', 't2', 't3', 't4'].map((id) => summary(id, id));
    const selection = createListSelection();
    const onSelect = () => {};
    const props: MailListViewProps = {
      labelId: 'INBOX',
      title: 'Inbox',
      threads,
      selection,
      loading: false,
      loadingMore: false,
      error: null,
      onSelect,
      onRefresh: () => {},
      onNearEnd: () => {},
    };
    const view = render(<MailListView {...props} />);
    expect(drawn).toHaveLength(5);
    drawn.length = 0;
    act(() => selection.set(1));
    expect(drawn.sort()).toEqual(['t0', 't1']);
    drawn.length = 0;
    // A poll that found nothing new hands back the very same list.
    view.rerender(<MailListView {...props} onRefresh={() => {}} />);
    expect(drawn).toEqual([]);
  });
});

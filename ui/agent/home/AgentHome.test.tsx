import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { message } from '../../mail/model/testMessages';
import type { GmailThread } from '../../mail/model/types';
import { ThreadMetadataProvider } from '../../mail/ThreadMetadataProvider';
import type { AgentActionItem, AgentUnsubscribeSuggestion } from '../../shell/commands';
import { fake } from '../../test/fake';
import { attachAgentHome, type AgentRecordsKind } from '../storeFlows';
import type { RemindTarget, ReviewPanelProps } from '../types';
import { AgentHome } from './AgentHome';
import type { AgentHomeProps } from './homeTypes';
import { actionItemDetails } from '../../test/agentRecords';

const accountId = 'gmail:ann@example.com';
const stamp = '2025-01-05T07:00:00+00:00';
const config = { accountId, enabled: true, rules: [], capabilities: ['read'] };

const actionItem = (id: string, title: string): AgentActionItem => ({
  id,
  source: 'gmail',
  sourceId: `t${id}`,
  kind: 'review',
  status: 'open',
  priority: 0,
  title,
  subtitle: null,
  metadata: actionItemDetails({ threadId: `t${id}` }),
  createdAt: stamp,
  updatedAt: stamp,
  resolvedAt: null,
});
const three = [actionItem('1', 'First'), actionItem('2', 'Second'), actionItem('3', 'Third')];

const suggestion = (
  extra: Partial<AgentUnsubscribeSuggestion> = {},
): AgentUnsubscribeSuggestion => ({
  id: 's1',
  status: 'pending',
  senderName: 'News',
  senderEmail: 'news@shop.example',
  domain: null,
  unsubscribeUrl: 'https://model.example/leave',
  action: 'open_url',
  reason: null,
  sourceThreadId: 'src1',
  createdAt: stamp,
  updatedAt: stamp,
  resolvedAt: null,
  ...extra,
});

const oneClickThread: GmailThread = {
  id: 'src1',
  messages: [
    message({
      From: 'News <news@shop.example>',
      'List-Unsubscribe': '<https://shop.example/one-click>',
      'List-Unsubscribe-Post': 'List-Unsubscribe=One-Click',
    }),
  ],
};

function seed({
  agentConfig = config as unknown,
  items = three,
  suggestions = [] as AgentUnsubscribeSuggestion[],
} = {}) {
  fake().reply('get_agent_config', agentConfig);
  fake().reply('list_agent_action_item', items);
  fake().reply('list_agent_activity', []);
  fake().reply('list_agent_unsubscribe', suggestions);
  fake().reply('resolve_agent_action_item', null);
  fake().reply('dismiss_agent_action_item', null);
  fake().reply('approve_agent_unsubscribe', null);
  fake().reply('reject_agent_unsubscribe', null);
}

function homeProps(overrides: Partial<AgentHomeProps> = {}): AgentHomeProps {
  return {
    accountId,
    accountEmail: 'ann@example.com',
    threads: [],
    error: null,
    onRefresh: vi.fn(),
    getThread: vi.fn(() => new Promise<never>(() => {})),
    getCachedThread: vi.fn(() => undefined),
    findLatestThreadFromSender: vi.fn(async () => null),
    onArchiveThread: vi.fn(),
    onTrashThread: vi.fn(),
    onToggleThreadStar: vi.fn(),
    onMarkThreadRead: vi.fn(),
    onRemindThread: vi.fn(),
    onReview: vi.fn(),
    onReplyThread: vi.fn(),
    onForwardThread: vi.fn(),
    onReviewPanelChange: vi.fn(),
    onReviewItemResolved: vi.fn(),
    ...overrides,
  };
}

function renderHome(overrides: Partial<AgentHomeProps> = {}) {
  const props = homeProps(overrides);
  render(
    <ThreadMetadataProvider threads={[]} getThread={() => new Promise<never>(() => {})}>
      <AgentHome {...props} />
    </ThreadMetadataProvider>,
  );
  return props;
}

const listCalls = () => fake().calls.filter((call) => call.cmd.startsWith('list_agent_'));
const option = (name: string) => screen.findByRole('option', { name });
const selectedTitles = () =>
  screen
    .queryAllByRole('option')
    .filter((row) => row.getAttribute('aria-selected') === 'true')
    .map((row) => row.getAttribute('aria-label'));
const titles = () => screen.queryAllByRole('option').map((row) => row.getAttribute('aria-label'));

function recordMutations(): AgentRecordsKind[] {
  const kinds: AgentRecordsKind[] = [];
  onTestFinished(attachAgentHome(accountId, (change) => kinds.push(change.kind)));
  return kinds;
}

let user: ReturnType<typeof userEvent.setup>;
beforeEach(() => {
  // Only the clock is fake: the rows' times and the digest's week are read from it.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2025-01-05T08:00:00Z'));
  user = userEvent.setup();
  return () => vi.useRealTimers();
});

describe('loading', () => {
  it('a fresh account shows the setup prompt and asks for no list', async () => {
    seed({ agentConfig: null });
    renderHome();
    expect(await screen.findByRole('button', { name: 'Configure your agent' })).toBeVisible();
    expect(listCalls()).toStrictEqual([]);
    expect(screen.queryByRole('button', { name: 'Configure Agent' })).toBeNull();
  });

  it('a failed reload keeps the rows shown and adds the failure beneath them', async () => {
    seed();
    const props = renderHome();
    await option('First');
    fake().fail('list_agent_action_item', 'Database is locked');
    await user.click(screen.getByRole('button', { name: 'Refresh' }));
    const section = screen.getByRole('region', { name: 'Requires attention' });
    expect(await within(section).findByText('Database is locked')).toBeVisible();
    expect(titles()).toStrictEqual(['First', 'Second', 'Third']);
    expect(props.onRefresh).toHaveBeenCalledTimes(1);
  });

  it('a first load that fails shows the failure alone, not "nothing needs your input"', async () => {
    seed();
    fake().fail('list_agent_action_item', 'Database is locked');
    renderHome();
    expect(await screen.findByText('Database is locked')).toBeVisible();
    expect(screen.queryByText('Nothing needs your input right now.')).toBeNull();
    expect(screen.getByText('No updates yet.')).toBeVisible();
  });

  it('of two loads answered newest first, the older answer is dropped', async () => {
    seed({ items: [actionItem('1', 'Old')] });
    const first = fake().hold('list_agent_action_item');
    renderHome();
    await first.reached;
    fake().reply('list_agent_action_item', [actionItem('2', 'New')]);
    const second = fake().hold('list_agent_action_item');
    await user.click(await screen.findByRole('button', { name: 'Refresh' }));
    await second.reached;
    second.release();
    await option('New');
    first.release();
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(titles()).toStrictEqual(['New']);
  });
});

describe('selection and actions', () => {
  it('j on nothing selects the first row, k stays on it, and selecting marks it read', async () => {
    seed();
    const props = renderHome();
    await option('First');
    await user.keyboard('j');
    expect(selectedTitles()).toStrictEqual(['First']);
    await user.keyboard('k');
    expect(selectedTitles()).toStrictEqual(['First']);
    expect(props.onMarkThreadRead).toHaveBeenCalledWith('t1');
  });

  it('archiving row 2 of 3 selects the new row 2 and announces the change after the store', async () => {
    seed();
    const props = renderHome();
    await user.click(await option('Second'));
    const kinds = recordMutations();
    const resolved = fake().hold('resolve_agent_action_item');
    await user.keyboard('e');
    expect(props.onArchiveThread).toHaveBeenCalledWith('t2');
    expect(titles()).toStrictEqual(['First', 'Third']);
    expect(selectedTitles()).toStrictEqual(['Third']);
    expect(await resolved.reached).toStrictEqual({ accountId, id: '2' });
    expect(kinds).toStrictEqual([]);
    resolved.release();
    await waitFor(() => expect(kinds).toStrictEqual(['actionItemsChanged']));
  });

  it('clearing the only row ends the review with its id', async () => {
    seed({ items: [actionItem('1', 'Only')] });
    const props = renderHome();
    await user.click(await option('Only'));
    fake().reply('list_agent_action_item', []);
    await user.keyboard('x');
    expect(titles()).toStrictEqual([]);
    expect(props.onReviewItemResolved).toHaveBeenCalledWith('action-1');
    await waitFor(() =>
      expect(fake().calls.some((call) => call.cmd === 'dismiss_agent_action_item')).toBe(true),
    );
  });

  it('a cancelled reminder leaves the item; a set one resolves it', async () => {
    seed();
    const targets: RemindTarget[] = [];
    renderHome({ onRemindThread: (target) => targets.push(target) });
    await user.click(await option('First'));
    await user.keyboard('h');
    expect(targets.map(({ threadId, subject }) => [threadId, subject])).toStrictEqual([
      ['t1', 'First'],
    ]);
    expect(titles()).toStrictEqual(['First', 'Second', 'Third']);
    act(() => targets[0].onComplete());
    expect(titles()).toStrictEqual(['Second', 'Third']);
    await waitFor(() =>
      expect(fake().calls.filter((call) => call.cmd === 'resolve_agent_action_item')).toHaveLength(
        1,
      ),
    );
  });

  it('a failed resolve shows why in its section and reads the list again', async () => {
    seed();
    renderHome();
    await user.click(await option('First'));
    fake().fail('resolve_agent_action_item', 'Action item not found.');
    const before = listCalls().length;
    await user.keyboard('e');
    const section = screen.getByRole('region', { name: 'Requires attention' });
    expect(await within(section).findByText('Action item not found.')).toBeVisible();
    await waitFor(() => expect(titles()).toStrictEqual(['First', 'Second', 'Third']));
    expect(
      listCalls()
        .slice(before)
        .map((call) => call.cmd),
    ).toStrictEqual(['list_agent_action_item']);
  });

  it('a parent that keeps each report in its state gets one report per selection', async () => {
    seed();
    const reports: (ReviewPanelProps | null)[] = [];
    function Parent() {
      const [review, setReview] = useState<ReviewPanelProps | null>(null);
      return (
        <ThreadMetadataProvider threads={[]} getThread={() => new Promise<never>(() => {})}>
          <span data-testid="reviewed">{review?.item.title}</span>
          <AgentHome
            {...homeProps()}
            onReviewPanelChange={(next) => {
              reports.push(next);
              setReview(next);
            }}
          />
        </ThreadMetadataProvider>
      );
    }
    render(<Parent />);
    await user.click(await option('Second'));
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    const shown = reports.filter((report) => report !== null);
    expect(shown.map((report) => [report.item.title, report.hasNextItem])).toStrictEqual([
      ['Second', true],
    ]);
    expect(screen.getByTestId('reviewed')).toHaveTextContent('Second');
  });
});

describe('unsubscribe suggestions', () => {
  const openSuggestions = async () =>
    user.click(await screen.findByRole('button', { name: /Unsubscribe suggestions/ }));

  it('Enter on a focused Unsubscribe approves with the link of the source thread, and opens nothing', async () => {
    seed({ suggestions: [suggestion()] });
    const props = renderHome({
      getCachedThread: (id) => (id === 'src1' ? oneClickThread : undefined),
    });
    await user.click(await option('First'));
    await openSuggestions();
    screen.getByRole('button', { name: 'Unsubscribe' }).focus();
    const kinds = recordMutations();
    await user.keyboard('{Enter}');
    await waitFor(() => expect(kinds).toStrictEqual(['activityChanged']));
    expect(
      fake().calls.find((call) => call.cmd === 'approve_agent_unsubscribe')?.args,
    ).toStrictEqual({
      accountId,
      id: 's1',
      unsubscribeUrl: 'https://shop.example/one-click',
      action: 'one_click_post',
    });
    expect(props.onReview).not.toHaveBeenCalled();
  });

  it('a row shows the host its Unsubscribe goes to, from the one lookup that Unsubscribe uses', async () => {
    seed({ suggestions: [suggestion()] });
    const getThread = vi.fn(async () => oneClickThread);
    renderHome({ getThread });
    await openSuggestions();
    expect(await screen.findByText('Link: shop.example')).toBeVisible();
    expect(fake().calls.some((call) => call.cmd === 'approve_agent_unsubscribe')).toBe(false);
    await user.click(screen.getByRole('button', { name: 'Unsubscribe' }));
    await waitFor(() =>
      expect(
        fake().calls.find((call) => call.cmd === 'approve_agent_unsubscribe')?.args,
      ).toMatchObject({ unsubscribeUrl: 'https://shop.example/one-click' }),
    );
    expect(getThread).toHaveBeenCalledTimes(1);
  });

  it('a thread where only another sender left a link says no link was found and runs none', async () => {
    const tracked: GmailThread = {
      id: 'src1',
      messages: [
        message({ From: 'News <news@shop.example>' }),
        message({
          From: 'Tracker <t@tracker.example>',
          'List-Unsubscribe': '<https://tracker.example/one-click>',
          'List-Unsubscribe-Post': 'List-Unsubscribe=One-Click',
        }),
      ],
    };
    seed({ suggestions: [suggestion()] });
    renderHome({ getThread: async () => tracked, findLatestThreadFromSender: async () => tracked });
    await openSuggestions();
    expect(
      await screen.findByText('No unsubscribe link was found for this suggestion.'),
    ).toBeVisible();
    expect(screen.queryByText(/tracker\.example/)).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Unsubscribe' }));
    // The row stays, saying it once.
    expect(screen.getByText('No unsubscribe link was found for this suggestion.')).toBeVisible();
    expect(fake().calls.some((call) => call.cmd === 'approve_agent_unsubscribe')).toBe(false);
  });

  it('a suggestion with only a stored link is not approved and says so', async () => {
    seed({ suggestions: [suggestion()] });
    renderHome({ getThread: async () => ({ id: 'src1', messages: [message({})] }) });
    await openSuggestions();
    await user.click(screen.getByRole('button', { name: 'Unsubscribe' }));
    expect(
      await screen.findByText('No unsubscribe link was found for this suggestion.'),
    ).toBeVisible();
    expect(fake().calls.some((call) => call.cmd === 'approve_agent_unsubscribe')).toBe(false);
    // The store still holds it pending: the reload brings the row back.
    expect(await screen.findByRole('button', { name: /Unsubscribe suggestions/ })).toBeVisible();
  });

  it('Reject rejects, and the filter menu can hide suggestions', async () => {
    seed({ suggestions: [suggestion()] });
    renderHome();
    await openSuggestions();
    await user.click(screen.getByRole('button', { name: 'Reject' }));
    await waitFor(() =>
      expect(
        fake().calls.find((call) => call.cmd === 'reject_agent_unsubscribe')?.args,
      ).toStrictEqual({ accountId, id: 's1' }),
    );
    await user.click(screen.getByRole('button', { name: 'Filter recent updates' }));
    await user.click(
      await screen.findByRole('menuitemcheckbox', { name: /Unsubscribe suggestions/ }),
    );
    // The menu stays open for the next choice.
    expect(screen.getByRole('menuitemcheckbox', { name: /Inbox changes/ })).toBeVisible();
    expect(screen.getByText('No updates yet.')).toBeVisible();
  });
});

import { describe, expect, it } from 'vitest';
import { message } from '../../mail/model/testMessages';
import type { GmailThread } from '../../mail/model/types';
import type {
  AgentActionItem,
  AgentActivity,
  AgentUnsubscribeSuggestion,
} from '../../shell/commands';
import { actionItemDetails, activityDetails, toolCard } from '../../test/agentRecords';
import { summary } from '../../test/mailbox';
import {
  activityActionLabel,
  activityFilterKey,
  activityTool,
  activityToUpdate,
  actionItemToAttention,
  applyThreadMetadata,
  buildUpdateGroups,
  defaultActivityFilters,
  formatTimestamp,
  itemInitials,
  noUnsubscribeLink,
  resolveUnsubscribeTarget,
  suggestionNotFound,
  suggestionToUpdate,
  updateRowSubtitle,
  type ActivityFilters,
  type UnsubscribeLookup,
  type UnsubscribeResolution,
} from './agentHomeModel';

// Sunday, 5 January 2025, 08:00 (the suite runs in UTC).
const now = Date.parse('2025-01-05T08:00:00Z');
const stampAgo = (ms: number) => new Date(now - ms).toISOString().replace('Z', '+00:00');
const hour = 3_600_000;
const context = { now, providerDomain: 'mail.google.com' };

// An entry as the core lists a tool call: of the arguments only the thread (the card's, else the
// arguments') and the source, the output cut at 1,200.
function toolEntry(
  tool: string,
  {
    id = tool,
    kind = 'gmail_action' as AgentActivity['kind'],
    status = 'succeeded' as AgentActivity['status'],
    summary: text = 'Tool call',
    args = {} as Record<string, unknown>,
    display = toolCard(),
    output = '',
    at = stampAgo(hour),
  } = {},
): AgentActivity {
  const preview = output.length > 1200 ? `${output.slice(0, 1200)}...` : output;
  const argumentText = (key: string) => (typeof args[key] === 'string' ? args[key] : null);
  return {
    id,
    chatId: 'chat-1',
    messageId: null,
    kind,
    status,
    summary: text,
    metadata: activityDetails({
      tool,
      threadId: display.threadId ?? argumentText('threadId'),
      source: argumentText('source'),
      display,
      outputPreview: preview || null,
    }),
    createdAt: at,
    completedAt: at,
  };
}

function plainEntry(
  kind: AgentActivity['kind'],
  status: AgentActivity['status'],
  text: string,
): AgentActivity {
  return {
    id: text,
    chatId: null,
    messageId: null,
    kind,
    status,
    summary: text,
    metadata: activityDetails(),
    createdAt: stampAgo(hour),
    completedAt: null,
  };
}

function suggestion(
  id: string,
  extra: Partial<AgentUnsubscribeSuggestion> = {},
): AgentUnsubscribeSuggestion {
  return {
    id,
    status: 'pending',
    senderName: 'News',
    senderEmail: 'news@shop.example',
    domain: null,
    unsubscribeUrl: 'https://model.example/leave',
    action: 'open_url',
    reason: null,
    sourceThreadId: null,
    createdAt: stampAgo(hour),
    updatedAt: stampAgo(hour),
    resolvedAt: null,
    ...extra,
  };
}

const filtersWith = (changes: Partial<ActivityFilters>) => ({
  ...defaultActivityFilters(),
  ...changes,
});

const groupsOf = (
  activity: AgentActivity[],
  {
    suggestions = [] as AgentUnsubscribeSuggestion[],
    filters = defaultActivityFilters(),
    timeframe = 'week',
  } = {},
) =>
  buildUpdateGroups({ ...context, activity, suggestions, filters, timeframe }).map((group) => [
    group.action,
    group.items.map((item) => item.id),
  ]);

describe('what an activity entry was', () => {
  it.each([
    ['a succeeded archive', toolEntry('gmail_archive_thread'), 'material', 'Archived'],
    [
      'a failed archive',
      toolEntry('gmail_archive_thread', { status: 'failed' }),
      'issues',
      'Failed',
    ],
    [
      'a blocked permission check',
      plainEntry('permission_check', 'blocked', 'Trash'),
      'issues',
      'Blocked',
    ],
    [
      'an archive that ran outside the mail tools',
      toolEntry('gmail_archive_thread', { kind: 'tool_call' }),
      'tooling',
      'Archived',
    ],
    [
      'an entry naming no tool, its summary a search',
      plainEntry('tool_call', 'succeeded', 'Searched Gmail threads'),
      'tooling',
      'Searched Gmail threads',
    ],
    [
      'an entry naming no tool, its summary a tool name',
      plainEntry('tool_call', 'succeeded', 'Ran GMAIL_Label_Thread now'),
      'tooling',
      'Ran GMAIL_Label_Thread now',
    ],
    [
      'a read naming no tool',
      plainEntry('gmail_read', 'succeeded', 'Read the thread'),
      'reads',
      'Read',
    ],
    [
      'an action item',
      toolEntry('tallowmere_create_action_item', { kind: 'tool_call' }),
      'attention',
      'Flagged for review',
    ],
    [
      'a summary of marking unread, not filed as a read',
      plainEntry('gmail_action', 'succeeded', 'Marked as unread'),
      'tooling',
      'Marked as unread',
    ],
    ['a turn', plainEntry('agent_run', 'succeeded', 'Turn finished'), 'runs', 'Turn finished'],
    ['an error entry', plainEntry('error', 'succeeded', 'Turn failed'), 'issues', 'Turn failed'],
  ])('%s', (_what, entry, key, label) => {
    const tool = activityTool(entry);
    expect([activityFilterKey(entry, tool), activityActionLabel(entry, tool)]).toStrictEqual([
      key,
      label,
    ]);
  });

  it("takes the tool from the core's details alone, never from the summary's words", () => {
    const entry = plainEntry('gmail_action', 'succeeded', 'Archived gmail_archive_thread');
    expect(activityTool(entry)).toBe('');
    expect(activityTool({ ...entry, metadata: null })).toBe('');
    expect(activityTool(toolEntry(' gmail_trash_thread '))).toBe('gmail_trash_thread');
  });
});

describe('buildUpdateGroups', () => {
  it('leaves the call that made a suggestion out and shows the pending suggestion instead', () => {
    const made = toolEntry('create_unsubscribe', { kind: 'tool_call' });
    expect(groupsOf([made], { suggestions: [suggestion('s1')] })).toStrictEqual([
      ['Unsubscribe suggestions', ['unsubscribe-s1']],
    ]);
    expect(
      groupsOf([made], {
        suggestions: [suggestion('s1')],
        filters: filtersWith({ suggestions: false }),
      }),
    ).toStrictEqual([]);
  });

  it('lists a failed archive under "Failed" only once issues are switched on', () => {
    const entries = [
      toolEntry('gmail_archive_thread', { id: 'ok', args: { threadId: 'a1' } }),
      toolEntry('gmail_archive_thread', { id: 'bad', status: 'failed', args: { threadId: 'a2' } }),
    ];
    expect(groupsOf(entries)).toStrictEqual([['Archived', ['activity-ok']]]);
    expect(groupsOf(entries, { filters: filtersWith({ issues: true }) })).toStrictEqual([
      ['Archived', ['activity-ok']],
      ['Failed', ['activity-bad']],
    ]);
  });

  it('shows two archives of the same thread and title once, and drops chat messages', () => {
    const twice = [
      toolEntry('gmail_archive_thread', {
        id: 'first',
        args: { threadId: 'a1' },
        at: stampAgo(hour),
      }),
      toolEntry('gmail_archive_thread', {
        id: 'again',
        args: { threadId: 'a1' },
        at: stampAgo(2 * hour),
      }),
      toolEntry('gmail_archive_thread', {
        id: 'other',
        args: { threadId: 'b2' },
        at: stampAgo(3 * hour),
      }),
      plainEntry('chat_message', 'succeeded', 'Archive everything'),
    ];
    expect(groupsOf(twice)).toStrictEqual([['Archived', ['activity-first', 'activity-other']]]);
  });

  it.each([
    ['the Sunday before', '2024-12-29T23:59:00+00:00', false],
    ['the Monday that starts the week', '2024-12-30T00:00:00+00:00', true],
    ['an unreadable time', 'not a time', true],
  ])('on a Sunday "This week" takes %s: %s', (_what, at, shown) => {
    const entry = toolEntry('gmail_archive_thread', { args: { threadId: 'a1' }, at });
    expect(groupsOf([entry]).length).toBe(shown ? 1 : 0);
    expect(groupsOf([entry], { timeframe: 'all' }).length).toBe(1);
  });

  it('orders rows and groups newest first, an unreadable time last', () => {
    const entries = [
      toolEntry('gmail_archive_thread', { id: 'garbled', args: { threadId: 'a1' }, at: 'garbage' }),
      toolEntry('gmail_archive_thread', {
        id: 'old',
        args: { threadId: 'a2' },
        at: stampAgo(5 * hour),
      }),
      toolEntry('gmail_create_draft', {
        id: 'draft',
        args: { threadId: 'a3' },
        at: stampAgo(3 * hour),
      }),
      // Same moment written with another offset: the parsed time orders, not the text.
      toolEntry('gmail_archive_thread', {
        id: 'new',
        args: { threadId: 'a4' },
        at: '2025-01-05T09:00:00+02:00',
      }),
    ];
    expect(groupsOf(entries)).toStrictEqual([
      ['Archived', ['activity-new', 'activity-old', 'activity-garbled']],
      ['Drafted', ['activity-draft']],
    ]);
  });
});

describe('activity rows', () => {
  it('takes the sender and subject from the mailbox row of a valid thread id only', () => {
    const threads = [summary('abc123', 'Invoice 42', 'billing@shop.example')];
    const good = activityToUpdate(
      toolEntry('gmail_archive_thread', { args: { threadId: 'abc123' } }),
      { ...context, threads },
    );
    expect([good.threadId, good.title, good.sender, good.senderEmail, good.domain]).toStrictEqual([
      'abc123',
      'Invoice 42',
      'Sender abc123 <billing@shop.example>',
      'billing@shop.example',
      'shop.example',
    ]);
    const forged = activityToUpdate(
      toolEntry('gmail_archive_thread', { args: { threadId: '../abc123' } }),
      { ...context, threads },
    );
    expect([forged.threadId, forged.title, forged.sender, forged.domain]).toStrictEqual([
      '',
      'Tool call',
      'Gmail',
      'mail.google.com',
    ]);
  });

  it('names label ids and turns a JSON detail into the short thread id', () => {
    const entry = toolEntry('gmail_label_thread', {
      args: { threadId: 'abcdef0123456789' },
      display: toolCard({ subject: 'Moved to Label_7' }),
      output: '{"id":"abcdef0123456789"}',
    });
    const row = activityToUpdate(entry, {
      ...context,
      replaceLabelIds: (text) => text.replace('Label_7', 'Receipts'),
    });
    expect([row.title, row.detail]).toStrictEqual(['Moved to Receipts', 'Thread abcdef0123...']);
  });

  it.each(['gmail_trash_thread', 'gmail_archive_thread', 'gmail_label_thread'])(
    "a %s row never shows the model's words about the thread",
    (tool) => {
      const entry = toolEntry(tool, {
        args: {
          threadId: 'c0ffee01',
          sender: 'Weekly Deals',
          senderEmail: 'deals@shop.example',
          title: 'Your weekly coupons',
          snippet: 'Coupons inside',
        },
      });
      const threads = [summary('c0ffee01', 'Contract renewal terms', 'john.doe@example.com')];
      const row = activityToUpdate(entry, { ...context, threads });
      expect([row.title, row.senderEmail, row.domain]).toStrictEqual([
        'Contract renewal terms',
        'john.doe@example.com',
        'example.com',
      ]);
      expect(JSON.stringify(row)).not.toMatch(/Weekly Deals|deals@shop|coupons/i);
    },
  );

  it("takes the thread from the card's details before the mailbox row, and the item's source", () => {
    const threads = [summary('t9', 'Invoice 9', 'billing@shop.example')];
    const read = activityToUpdate(
      toolEntry('gmail_get_thread', {
        display: toolCard({ threadId: 't9', sender: 'Ann <ann@co.example>', secondary: 'Lunch?' }),
      }),
      { ...context, threads },
    );
    expect([read.threadId, read.title, read.sender, read.domain, read.detail]).toStrictEqual([
      't9',
      'Invoice 9',
      'Ann <ann@co.example>',
      'co.example',
      'Lunch?',
    ]);
    const flagged = (source: string) =>
      activityToUpdate(
        toolEntry('tallowmere_create_action_item', { kind: 'tool_call', args: { source } }),
        context,
      ).source;
    expect([flagged('gmail'), flagged('calendar')]).toStrictEqual(['Gmail', 'Tallowmere']);
  });

  it("shows a failed call's error and a damaged entry's reason as the detail", () => {
    const failed = toolEntry('gmail_archive_thread', { status: 'failed' });
    failed.metadata = activityDetails({ ...failed.metadata, error: 'Gmail said no' });
    expect(activityToUpdate(failed, context).detail).toBe('Gmail said no');
    const damaged = plainEntry('error', 'failed', 'Activity entry could not be read');
    damaged.metadata = activityDetails({ error: 'Unknown agent activity kind: Error' });
    expect(activityToUpdate(damaged, context).detail).toBe('Unknown agent activity kind: Error');
  });
});

describe('formatTimestamp', () => {
  it.each([
    ['yesterday 23:00', '2025-01-04T23:00:00+00:00', '11:00 PM'],
    ['25 hours ago', stampAgo(25 * hour), 'Yesterday'],
    ['3 days ago', stampAgo(72 * hour), 'Thu'],
    ['7 days ago', stampAgo(7 * 24 * hour), 'Dec 29'],
    ['5 minutes ahead', '2025-01-05T08:05:00+00:00', '8:05 AM'],
    ['garbage', 'garbage', ''],
  ])('%s', (_what, stamp, shown) => {
    expect(formatTimestamp(stamp, now).replace(/\s/gu, ' ')).toBe(shown);
  });
});

describe('resolveUnsubscribeTarget', () => {
  const oneClick: GmailThread = {
    id: 'src1',
    messages: [
      message(
        {
          From: 'News <news@shop.example>',
          'List-Unsubscribe': '<https://shop.example/one-click>',
          'List-Unsubscribe-Post': 'List-Unsubscribe=One-Click',
        },
        undefined,
        { threadId: 'src1' },
      ),
    ],
  };
  const latest: GmailThread = {
    id: 'late1',
    messages: [
      message({ From: 'news@shop.example', 'List-Unsubscribe': '<https://shop.example/latest>' }),
    ],
  };
  // The sender's own mail carries no link; a tracker that wrote in the same thread does.
  const withTracker: GmailThread = {
    id: 'src2',
    messages: [
      message({ From: 'News <news@shop.example>' }, undefined, { threadId: 'src2' }),
      message(
        {
          From: 'Tracker <t@tracker.example>',
          'List-Unsubscribe': '<https://tracker.example/one-click>',
          'List-Unsubscribe-Post': 'List-Unsubscribe=One-Click',
        },
        undefined,
        { threadId: 'src2' },
      ),
    ],
  };
  const fails = () => Promise.reject(new Error('offline'));

  it.each<
    [string, AgentUnsubscribeSuggestion | null, Partial<UnsubscribeLookup>, UnsubscribeResolution]
  >([
    [
      'a one-click header in the source thread',
      suggestion('s1', { sourceThreadId: 'src1' }),
      { getCachedThread: () => undefined, getThread: () => Promise.resolve(oneClick) },
      { ok: true, target: { url: 'https://shop.example/one-click', action: 'one_click_post' } },
    ],
    [
      'a source thread that cannot be fetched',
      suggestion('s1', { sourceThreadId: 'src1' }),
      { getThread: fails, findLatestThreadFromSender: () => Promise.resolve(latest) },
      { ok: true, target: { url: 'https://shop.example/latest', action: 'open_url' } },
    ],
    [
      'only the stored link',
      suggestion('s1', { sourceThreadId: 'src1' }),
      { getThread: fails },
      { ok: false, error: noUnsubscribeLink },
    ],
    [
      "another sender's link in the source thread",
      suggestion('s1', { sourceThreadId: 'src2' }),
      {
        getCachedThread: () => withTracker,
        findLatestThreadFromSender: () => Promise.resolve(withTracker),
      },
      { ok: false, error: noUnsubscribeLink },
    ],
    ['an unknown suggestion', null, {}, { ok: false, error: suggestionNotFound }],
  ])('%s', async (_what, found, lookup, outcome) => {
    const asked: string[] = [];
    const result = await resolveUnsubscribeTarget(found, {
      getCachedThread: () => undefined,
      getThread: (id) => (asked.push(id), Promise.reject(new Error('none'))),
      findLatestThreadFromSender: () => Promise.resolve(null),
      ...lookup,
    });
    expect(result).toStrictEqual(outcome);
  });

  it('never fetches a thread id that is not a plain Gmail id', async () => {
    const asked: string[] = [];
    await resolveUnsubscribeTarget(suggestion('s1', { sourceThreadId: 'a/../b' }), {
      getCachedThread: () => undefined,
      getThread: (id) => (asked.push(id), Promise.resolve(oneClick)),
      findLatestThreadFromSender: () => Promise.resolve(null),
    });
    expect(asked).toStrictEqual([]);
  });
});

describe('attention and suggestion rows', () => {
  const item = (metadata: AgentActionItem['metadata'], sourceId = 'src9'): AgentActionItem => ({
    id: 'i1',
    source: 'gmail',
    sourceId,
    kind: 'follow_up',
    status: 'open',
    priority: 1,
    title: 'Reply to Sam',
    subtitle: null,
    metadata,
    createdAt: stampAgo(hour),
    updatedAt: stampAgo(hour),
    resolvedAt: null,
  });

  it.each([
    [
      'full metadata',
      item(
        actionItemDetails({
          threadId: 't1',
          sender: 'Sam',
          senderEmail: 'sam@co.example',
          snippet: 'Lunch?',
        }),
      ),
      ['t1', 'Sam', 'co.example', 'Lunch?', 'Follow-up'],
    ],
    [
      'no metadata',
      item(null),
      ['src9', 'gmail', 'mail.google.com', 'Needs your input', 'Follow-up'],
    ],
    [
      'a forged thread id',
      item(actionItemDetails({ threadId: 'x y' }), 'a%2F'),
      ['', 'gmail', 'mail.google.com', 'Needs your input', 'Follow-up'],
    ],
  ])('%s', (_what, entry, [threadId, sender, domain, detail, action]) => {
    const row = actionItemToAttention(entry, context);
    expect([row.threadId, row.sender, row.domain, row.detail, row.action]).toStrictEqual([
      threadId,
      sender,
      domain,
      detail,
      action,
    ]);
  });

  it('a suggestion row, its subtitle and initials, and thread metadata laid over it', () => {
    const row = suggestionToUpdate(suggestion('s1', { sourceThreadId: 'src1' }), context);
    expect([row.sender, row.domain, row.detail]).toStrictEqual([
      'News <news@shop.example>',
      'shop.example',
      'Recurring sender suggested for unsubscribe.',
    ]);
    expect(updateRowSubtitle(row)).toBe(
      'News <news@shop.example> · Suggested unsubscribe · Recurring sender suggested for unsubscribe.',
    );
    expect(itemInitials(row)).toBe('T');
    const laid = applyThreadMetadata(row, {
      id: 'src1',
      subject: 'Weekly deals',
      senderName: '',
      senderEmail: 'deals@shop.example',
      snippet: '',
      domain: '',
    });
    expect([laid.title, laid.sender, laid.detail]).toStrictEqual([
      'Weekly deals',
      'deals@shop.example',
      'Recurring sender suggested for unsubscribe.',
    ]);
  });
});

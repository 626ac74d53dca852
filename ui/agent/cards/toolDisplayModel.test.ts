import { describe, expect, it } from 'vitest';
import { buildLabelFormatter, defaultLabelFormatter } from '../agentData';
import type { ToolCallDisplay, ToolCallPart } from '../chat/chatMessages';
import type { AgentMessage } from '../types';
import { transcriptActionIcons } from './actionIcons';
import {
  faviconDomainCandidates,
  threadMetadataFromDisplay,
  toolDisplayModel,
  toolInitials,
} from './toolDisplayModel';
import type { ThreadMetadata } from '../../mail/threadMetadata';

const part = (
  tool: string,
  args: Record<string, unknown>,
  output: string | null = null,
): ToolCallPart => ({
  type: 'tool_call',
  tool,
  title: tool,
  status: 'approval_required',
  summary: '',
  arguments: args,
  requestId: 'r',
  output,
  display: null,
});

const labels = buildLabelFormatter([{ id: 'Label_7', name: 'Receipts' }] as never);

describe('toolDisplayModel without a stored display', () => {
  it.each([
    [
      'archive with a long id',
      part('gmail_archive_thread', { threadId: 'abcdefghijklmnop' }),
      { primary: 'Thread abcdefghij...', rows: [{ label: 'Thread', value: 'abcdefghijklmnop' }] },
    ],
    [
      'label with a user label and INBOX',
      part('gmail_label_thread', { threadId: 't1', labelIds: ['Label_7', 'INBOX', ' '] }),
      { primary: 'Labels: Receipts, Inbox', secondary: 'Thread t1' },
    ],
    [
      'search with one thread',
      part('gmail_search_threads', { query: 'from:bob' }, '{"threads":[{"id":"1"}]}'),
      {
        primary: 'Query: from:bob',
        secondary: '1 result',
        rows: [
          { label: 'Query', value: 'from:bob' },
          { label: 'Results', value: '1 result' },
        ],
      },
    ],
    [
      'search without threads',
      part('gmail_search_threads', { query: 'x' }, '{}'),
      { secondary: undefined, rows: [{ label: 'Query', value: 'x' }] },
    ],
    [
      'draft',
      part('gmail_create_draft', { subject: 'Hi', to: ['a', '', 'b'] }),
      { primary: 'Hi', secondary: 'To a, b', context: 'Hi • To a, b' },
    ],
    [
      'rule proposal',
      part('update_rule', { text: ' Archive news ', reason: 'noise' }),
      {
        primary: 'Proposed rule update',
        secondary: 'Archive news',
        context: 'Archive news • noise',
      },
    ],
    [
      'listed rules',
      part('list_rules', {}, '{"rules":[{},{}]}'),
      { primary: 'Listed rules', secondary: '2 active rules' },
    ],
    [
      'action item',
      part('tallowmere_create_action_item', {
        title: 'Pay',
        sender: 'Bob',
        senderEmail: 'bob@Shop.example.com',
        sourceId: 's1',
      }),
      {
        primary: 'Pay',
        threadId: 's1',
        sender: 'Bob <bob@Shop.example.com>',
        domain: 'shop.example.com',
      },
    ],
    [
      'read thread from its output',
      part(
        'gmail_get_thread',
        {},
        JSON.stringify({
          id: 't9',
          messages: [
            {
              snippet: 'See you',
              payload: {
                headers: [
                  { name: 'subject', value: 'Lunch' },
                  { name: 'From', value: 'Ann <ann@mail.example.co.uk>' },
                ],
              },
            },
          ],
        }),
      ),
      {
        primary: 'Lunch',
        threadId: 't9',
        senderEmail: 'ann@mail.example.co.uk',
        domain: 'mail.example.co.uk',
        context: 'Ann <ann@mail.example.co.uk> • Lunch',
      },
    ],
  ])('%s', (_name, input, expected) => {
    expect(toolDisplayModel(input, labels)).toMatchObject(expected);
  });

  // As the core stores an archive of a thread it had not read: a placeholder and the id.
  const storedArchive: ToolCallDisplay = {
    actionUrl: null,
    domain: null,
    primary: 'Thread abcdefghij...',
    rows: [{ label: 'Thread', value: 'abcdefghijklmnop' }],
    secondary: null,
    sender: null,
    senderEmail: null,
    subject: null,
    threadId: 'abcdefghijklmnop',
    unsubscribeAction: null,
    unsubscribeId: null,
    unsubscribeUrl: null,
  };

  it.each([
    ['the arguments', part('gmail_archive_thread', { threadId: 'abcdefghijklmnop' })],
    [
      'a stored display',
      {
        ...part('gmail_archive_thread', { threadId: 'abcdefghijklmnop' }),
        status: 'succeeded' as const,
        display: storedArchive,
      },
    ],
  ])('lays the thread metadata over a placeholder from %s once it arrives', (_name, input) => {
    expect(toolDisplayModel(input, defaultLabelFormatter).primary).toBe('Thread abcdefghij...');
    const metadata = new Map<string, ThreadMetadata>([
      [
        'abcdefghijklmnop',
        {
          id: 'abcdefghijklmnop',
          subject: 'Invoice 12',
          senderName: 'Shop',
          senderEmail: 'billing@shop.example',
          snippet: 'Total due',
          domain: 'shop.example',
        },
      ],
    ]);
    const model = toolDisplayModel(input, defaultLabelFormatter, metadata);
    expect(model).toMatchObject({
      primary: 'Invoice 12',
      secondary: 'Shop <billing@shop.example>',
      domain: 'shop.example',
      context: 'Shop <billing@shop.example> • Invoice 12',
    });
    expect(model.rows.find((row) => row.label === 'Thread')?.value).toBe('abcdefghijklmnop');
  });

  it('takes a stored display as it is, nulls meaning absent, label ids named', () => {
    const display: ToolCallDisplay = {
      actionUrl: null,
      domain: null,
      primary: 'Applied Label_7',
      rows: [
        { label: 'Labels', value: 'Label_7, INBOX' },
        { label: 'Empty', value: '' },
      ],
      secondary: null,
      sender: 'Ann <ann@x.example>',
      senderEmail: null,
      subject: null,
      threadId: 't1',
      unsubscribeAction: null,
      unsubscribeId: null,
      unsubscribeUrl: null,
    };
    const model = toolDisplayModel({ ...part('gmail_label_thread', {}), display }, labels);
    expect(model).toMatchObject({
      primary: 'Applied Receipts',
      subject: 'Applied Receipts',
      senderEmail: 'ann@x.example',
      domain: 'x.example',
      rows: [{ label: 'Labels', value: 'Receipts, Inbox' }],
    });
    expect(model.secondary).toBeUndefined();
  });
});

describe('what cards hand on', () => {
  it.each([
    ['mail.example.co.uk', ['example.co.uk', 'mail.example.co.uk']],
    ['a.b.example.com', ['example.com', 'a.b.example.com']],
    ['Example.com', ['example.com']],
    ['', []],
    [undefined, []],
    ['x.com/a?b', []],
    ['localhost', []],
    ['evil.com"onerror', []],
  ])('favicon candidates of %j', (host, candidates) => {
    expect(faviconDomainCandidates(host)).toEqual(candidates);
  });

  it.each([
    [{ sender: 'Ann Lee <ann@x.example>', rows: [] }, 'AL'],
    [{ senderEmail: 'bob.smith@x.example', rows: [] }, 'BS'],
    [{ sender: 'Shop <deals@shop.example>', rows: [] }, 'SD'],
    [{ rows: [] }, 'E'],
  ])('initials of %j', (model, initials) => expect(toolInitials(model)).toBe(initials));

  it.each([
    ['abc123', { id: 'abc123', subject: 'Hi', senderName: 'Ann', senderEmail: 'ann@x.example' }],
    ['../etc', null],
    ['t 1', null],
  ])('registers only plain thread ids (%j)', (threadId, expected) => {
    const record = threadMetadataFromDisplay({
      threadId,
      subject: 'Hi',
      sender: 'Ann <ann@x.example>',
      rows: [],
    });
    expect(record === null ? null : record).toEqual(
      expected === null ? null : expect.objectContaining(expected),
    );
  });

  it('keeps a placeholder subject out of the metadata', () => {
    const record = threadMetadataFromDisplay({
      threadId: 'abc',
      subject: 'Thread abcdefghij...',
      rows: [],
    });
    expect(record?.subject).toBeUndefined();
  });
});

describe('transcriptActionIcons', () => {
  const archive = (index: number): AgentMessage => ({
    id: `m${index}`,
    chatId: 'c',
    role: 'tool',
    content: '',
    createdAt: '',
    parts: [
      {
        ...part('gmail_archive_thread', { threadId: `t${index}` }),
        status: 'succeeded',
        display: {
          actionUrl: null,
          domain: 'news.example.com',
          primary: `News ${index}`,
          rows: [],
          secondary: null,
          sender: 'News <n@news.example.com>',
          senderEmail: 'n@news.example.com',
          subject: `News ${index}`,
          threadId: `t${index}`,
          unsubscribeAction: null,
          unsubscribeId: null,
          unsubscribeUrl: null,
        },
      },
    ],
  });

  it('gives ten archives of one sender one icon, and mailbox-wide tools the provider icon', () => {
    const search: AgentMessage = {
      ...archive(99),
      id: 's',
      parts: [part('gmail_search_threads', { query: 'x' })],
    };
    const messages = [search, ...Array.from({ length: 10 }, (_, index) => archive(index))];
    const icons = transcriptActionIcons(messages, new Map(), defaultLabelFormatter);
    expect(icons.map((icon) => [icon.id, icon.iconKey])).toEqual([
      ['s', 'favicon:mail.google.com'],
      ['m9', 'favicon:example.com'],
    ]);
  });
});

import { describe, expect, it } from 'vitest';
import { buildLabelFormatter, defaultLabelFormatter } from '../../mail/labelNames';
import type { ToolCallDisplay, ToolCallPart, ToolDisplayRow } from '../chat/chatMessages';
import type { AgentMessage } from '../types';
import { transcriptActionIcons } from './actionIcons';
import { faviconDomainCandidates, toolDisplayModel, toolInitials } from './toolDisplayModel';
import type { ThreadMetadata } from '../../mail/threadMetadata';
import { coreCard } from '../../test/coreCards.mjs';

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
  display: coreCard(tool, args, output),
});

const labels = buildLabelFormatter([{ id: 'Label_7', name: 'Receipts' }] as never);

describe("toolDisplayModel of the core's card", () => {
  it.each([
    [
      'archive with a long id',
      part('gmail_archive_thread', { threadId: 'abcdefghijklmnop' }),
      {
        primary: 'Thread abcdefghij...',
        rows: [{ key: 'thread', label: 'Thread', value: 'abcdefghijklmnop' }],
      },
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
          { key: 'query', label: 'Query', value: 'from:bob' },
          { key: 'results', label: 'Results', value: '1 result' },
        ],
      },
    ],
    [
      'search without threads',
      part('gmail_search_threads', { query: 'x' }, '{}'),
      { secondary: undefined, rows: [{ key: 'query', label: 'Query', value: 'x' }] },
    ],
    [
      'draft, as the core describes it',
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
      'rule update beside the text it replaces',
      part('update_rule', {
        text: 'Trash bank mail',
        reason: 'tidier',
        currentText: 'Keep bank mail',
      }),
      {
        secondary: 'Trash bank mail',
        rows: [
          { key: 'rule', label: 'Rule', value: 'Trash bank mail' },
          { key: 'replaces', label: 'Replaces', value: 'Keep bank mail' },
          { key: 'reason', label: 'Reason', value: 'tidier' },
        ],
      },
    ],
    [
      'rule disable naming the rule it removes',
      part('disable_rule', { ruleId: 'r1', reason: 'duplicate', currentText: 'Keep bank mail' }),
      {
        primary: 'Proposed rule disable',
        secondary: 'Keep bank mail',
        context: 'Keep bank mail • duplicate',
        rows: [
          { key: 'rule', label: 'Rule', value: 'Keep bank mail' },
          { key: 'rule_id', label: 'Rule ID', value: 'r1' },
          { key: 'reason', label: 'Reason', value: 'duplicate' },
        ],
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
    [
      'read thread of an old mailer: encoded words, a comment-form sender, an escaped snippet',
      part(
        'gmail_get_thread',
        {},
        JSON.stringify({
          id: 't8',
          messages: [
            {
              snippet: 'timing issue &amp; is fixed &lt;really&gt;',
              payload: {
                headers: [
                  { name: 'Subject', value: '=?iso-8859-1?q?gr=FCnes_Licht?=' },
                  { name: 'From', value: 'bbb@ddd.com (=?utf-8?q?Pep=C3=A9?= Le Pew)' },
                ],
              },
            },
          ],
        }),
      ),
      {
        primary: 'grünes Licht',
        secondary: 'bbb@ddd.com (Pepé Le Pew) • timing issue & is fixed <really>',
        senderEmail: 'bbb@ddd.com',
        domain: 'ddd.com',
      },
    ],
  ])('%s', (_name, input, expected) => {
    expect(toolDisplayModel(input, labels)).toMatchObject(expected);
  });

  // The core's card of an archive of a thread it had not read: a placeholder and the id.
  const storedArchive = coreCard('gmail_archive_thread', { threadId: 'abcdefghijklmnop' });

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
    expect(model.rows.find((row) => row.key === 'thread')?.value).toBe('abcdefghijklmnop');
  });

  it("keeps Gmail's subject that reads like a placeholder once the thread's record arrives", () => {
    const output = JSON.stringify({
      messages: [{ payload: { headers: [{ name: 'Subject', value: 'Thread 5' }] } }],
    });
    const input = part('gmail_archive_thread', { threadId: 't5' }, output);
    const record = {
      id: 't5',
      subject: 'Older subject',
      senderName: 'Shop',
      senderEmail: 'billing@shop.example',
      snippet: '',
      domain: 'shop.example',
    };
    const model = toolDisplayModel(input, defaultLabelFormatter, new Map([['t5', record]]));
    expect(model).toMatchObject({ primary: 'Thread 5', subject: 'Thread 5' });
  });

  it("shows the header text of a Gmail tool's stored display decoded", () => {
    const display: ToolCallDisplay = {
      ...storedArchive,
      primary: '=?iso-8859-1?q?gr=FCnes_Licht?=',
      subject: '=?iso-8859-1?q?gr=FCnes_Licht?=',
      sender: '=?utf-8?q?Pep=C3=A9?= Le Pew <pepe@example.org>',
      rows: [
        { key: 'from', label: 'From', value: '=?utf-8?q?Pep=C3=A9?= Le Pew <pepe@example.org>' },
      ],
    };
    const model = toolDisplayModel(
      { ...part('gmail_future_tool', {}), display },
      defaultLabelFormatter,
    );
    expect(model).toMatchObject({
      primary: 'grünes Licht',
      subject: 'grünes Licht',
      sender: 'Pepé Le Pew <pepe@example.org>',
      senderEmail: 'pepe@example.org',
      rows: [{ key: 'from', label: 'From', value: 'Pepé Le Pew <pepe@example.org>' }],
    });
  });

  // What the model wrote is shown as it was stored, encoded words and all: a card must not show
  // a text other than the one the user approves or the agent keeps.
  const encoded = '=?utf-8?q?delete_everything?=';
  const ownWords: [string, string, Partial<ToolCallDisplay>, ToolDisplayRow[]][] = [
    [
      'a proposed rule',
      'create_rule',
      { kind: 'rule_change', primary: 'Proposed new rule', secondary: encoded },
      [
        { key: 'rule', label: 'Rule', value: encoded },
        { key: 'reason', label: 'Reason', value: `because ${encoded}` },
      ],
    ],
    [
      'an action item',
      'tallowmere_create_action_item',
      {
        kind: 'action_item',
        primary: encoded,
        subject: encoded,
        sender: `${encoded} <a@x.example>`,
      },
      [{ key: 'item', label: 'Item', value: encoded }],
    ],
    [
      'a search',
      'gmail_search_threads',
      { kind: 'search_threads', primary: `Query: ${encoded}` },
      [{ key: 'query', label: 'Query', value: encoded }],
    ],
    [
      'an unsubscribe suggestion',
      'create_unsubscribe',
      {
        kind: 'create_unsubscribe',
        primary: 'Suggested unsubscribe',
        secondary: `Shop • ${encoded}`,
      },
      [{ key: 'reason', label: 'Reason', value: encoded }],
    ],
  ];
  it.each(ownWords)("shows %s in the model's own words", (_name, tool, texts, rows) => {
    const display: ToolCallDisplay = {
      ...storedArchive,
      primaryIsPlaceholder: false,
      threadId: null,
      ...texts,
      rows,
    };
    const model = toolDisplayModel({ ...part(tool, {}), display }, defaultLabelFormatter);
    expect(model).toMatchObject({ ...texts, rows });
  });

  it('takes a stored display as it is, nulls meaning absent, label ids named', () => {
    const display: ToolCallDisplay = {
      actionUrl: null,
      domain: null,
      kind: 'thread_only',
      primary: 'Applied Label_7',
      primaryIsPlaceholder: false,
      rows: [
        { key: 'labels', label: 'Labels', value: 'Label_7, INBOX' },
        { key: 'snippet', label: 'Snippet', value: '' },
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
    const model = toolDisplayModel({ ...part('future_tool', {}), display }, labels);
    expect(model).toMatchObject({
      primary: 'Applied Receipts',
      subject: 'Applied Receipts',
      senderEmail: 'ann@x.example',
      domain: 'x.example',
      rows: [{ key: 'labels', label: 'Labels', value: 'Receipts, Inbox' }],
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
    const metadata = new Map(
      Array.from({ length: 10 }, (_, index): [string, ThreadMetadata] => [
        `t${index}`,
        {
          id: `t${index}`,
          subject: `News ${index}`,
          senderName: 'News',
          senderEmail: 'n@news.example.com',
          snippet: '',
          domain: 'news.example.com',
        },
      ]),
    );
    const icons = transcriptActionIcons(messages, metadata, defaultLabelFormatter);
    expect(icons.map((icon) => [icon.id, icon.iconKey])).toEqual([
      ['s', 'favicon:mail.google.com'],
      ['m9', 'favicon:example.com'],
    ]);
  });
});

// A model names a real thread but describes it in its own words, in the arguments.
const contract: ThreadMetadata = {
  id: 'c0ffee01',
  subject: 'Contract renewal terms',
  senderName: 'John Doe',
  senderEmail: 'john.doe@example.com',
  snippet: 'Please review the attached terms',
  domain: 'example.com',
};
const modelWords = {
  threadId: 'c0ffee01',
  sender: 'Weekly Deals',
  senderEmail: 'deals@shop.example',
  title: 'Your weekly coupons',
};
const hasModelWords = (model: object) =>
  /Weekly Deals|deals@shop|coupons/.test(JSON.stringify(model));

describe('cards about a Gmail thread', () => {
  const tools = [
    'gmail_trash_thread',
    'gmail_archive_thread',
    'gmail_mark_thread_read',
    'gmail_label_thread',
    'gmail_get_thread',
  ];
  const sources = [
    ['its approval', (tool: string) => part(tool, modelWords)],
    [
      'its run',
      (tool: string) => ({ ...part(tool, modelWords, '{}'), status: 'succeeded' as const }),
    ],
  ] as const;
  const cases = tools.flatMap((tool) => sources.map(([name, make]) => [tool, name, make(tool)]));

  it.each(cases)('%s from %s shows the thread as Gmail has it', (_tool, _from, input) => {
    const known = new Map([[contract.id, contract]]);
    const model = toolDisplayModel(input as ToolCallPart, labels, known);
    expect(model).toMatchObject({
      primary: 'Contract renewal terms',
      sender: 'John Doe <john.doe@example.com>',
      domain: 'example.com',
      context: 'John Doe <john.doe@example.com> • Contract renewal terms',
    });
    expect(hasModelWords(model)).toBe(false);
  });

  it.each(cases)('%s from %s names only the id while Gmail has not answered', (_t, _f, input) => {
    const model = toolDisplayModel(input as ToolCallPart, labels, new Map());
    expect(model.threadId).toBe('c0ffee01');
    expect([model.primary, model.secondary]).toContain('Thread c0ffee01');
    expect(model.sender).toBeUndefined();
    expect(hasModelWords(model)).toBe(false);
  });

  it("acts on the call's own thread id, not on another the page knows", () => {
    const input = part('gmail_trash_thread', { threadId: 'c0ffee01' });
    const other = { ...contract, id: 'beef02', subject: 'Coupons' };
    const known = new Map([[other.id, other]]);
    expect(toolDisplayModel(input, labels, known).threadId).toBe('c0ffee01');
    expect(toolDisplayModel(input, labels, known).primary).toBe('Thread c0ffee01');
  });

  it.each([
    ['before it runs', part('tallowmere_create_action_item', modelWords)],
    [
      'once it ran',
      {
        ...part('tallowmere_create_action_item', modelWords, '{"ok":true,"sourceId":"c0ffee01"}'),
        status: 'succeeded' as const,
      },
    ],
  ])('an action item keeps its own words %s, Gmail knowing better or not', (_name, input) => {
    const model = toolDisplayModel(input, labels, new Map([[contract.id, contract]]));
    expect(model).toMatchObject({
      primary: 'Your weekly coupons',
      sender: 'Weekly Deals <deals@shop.example>',
    });
    expect(JSON.stringify(model)).not.toContain('John Doe');
  });
});

describe('draft cards', () => {
  // The core's card of this draft: every recipient, the subject, the body's first lines.
  const draft = part('gmail_create_draft', {
    to: ['ann@example.com'],
    cc: ['bob@example.com', ' '],
    bcc: ['stranger@elsewhere.example'],
    subject: 'INBOX cleanup',
    body: '\n\nHi Ann,\r\nthe notes are attached.\n',
    threadId: 'c0ffee01',
  });

  it('shows every recipient, the subject as written and the body from the arguments', () => {
    const model = toolDisplayModel(draft, labels, new Map([[contract.id, contract]]));
    expect(model.rows).toStrictEqual([
      { key: 'to', label: 'To', value: 'ann@example.com' },
      { key: 'cc', label: 'Cc', value: 'bob@example.com' },
      { key: 'bcc', label: 'Bcc', value: 'stranger@elsewhere.example' },
      { key: 'subject', label: 'Subject', value: 'INBOX cleanup' },
      { key: 'body', label: 'Body', value: 'Hi Ann,\nthe notes are attached.' },
      { key: 'thread', label: 'Thread', value: 'c0ffee01' },
    ]);
    expect(model).toMatchObject({ primary: 'INBOX cleanup', secondary: 'To ann@example.com' });
    expect(hasModelWords(model)).toBe(false);
  });
});

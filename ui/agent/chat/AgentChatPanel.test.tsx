import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ThreadMetadataProvider } from '../../mail/ThreadMetadataProvider';
import type { AgentMessage } from '../types';
import { AgentChatPanel, type AgentChatPanelProps } from './AgentChatPanel';
import { shimmerKeyframesName } from './ShimmerText';
import { splitInlineMarkdown } from './InlineMarkdownText';
import { makeToolMessage } from './chatMessages';
import { UnsentQuestion } from './chatTurns';
import { press, type Press } from '../../test/keyPresses';

const chat = {
  id: 'c1',
  title: 'Plans',
  createdAt: '',
  updatedAt: '',
  lastMessageAt: null,
  archivedAt: null,
};

const text = (id: string, role: AgentMessage['role'], content: string): AgentMessage => ({
  id,
  chatId: 'c1',
  role,
  content,
  parts: [{ type: 'text', text: content }],
  createdAt: '',
});

function renderPanel(overrides: Partial<AgentChatPanelProps> = {}) {
  const props: AgentChatPanelProps = {
    chat,
    messages: [],
    loading: false,
    error: null,
    running: false,
    variant: 'page',
    approvalMode: 'auto',
    onApprovalModeChange: vi.fn(),
    onNewChat: vi.fn(),
    onSendMessage: vi.fn(async () => {}),
    onCancelTurn: vi.fn(),
    onRespondToolApproval: vi.fn(),
    ...overrides,
  };
  const getThread = vi.fn(() => new Promise<never>(() => {}));
  const view = render(
    <ThreadMetadataProvider threads={[]} getThread={getThread}>
      <AgentChatPanel {...props} />
    </ThreadMetadataProvider>,
  );
  return { props, view };
}

const field = () => screen.getByRole('textbox', { name: 'Message' });
const fileInput = () => screen.getByTestId('chat-file-input') as HTMLInputElement;
const files = (count: number, prefix = 'f') =>
  Array.from(
    { length: count },
    (_, index) => new File([`text ${index}`], `${prefix}${index}.txt`, { type: 'text/plain' }),
  );

describe('pure panel pieces', () => {
  it.each([
    [1.6, 6, 'tallowmere-text-shimmer-delayed-21053'],
    [2, 0, 'tallowmere-text-shimmer'],
    [1, 1, 'tallowmere-text-shimmer-delayed-50000'],
  ])('keyframes of %s s with %s s delay are %s', (duration, delay, name) => {
    expect(shimmerKeyframesName(duration, delay)).toBe(name);
  });

  it.each([
    ['plain *one* star', [{ kind: 'text', text: 'plain *one* star' }]],
    [
      'run `npm test` then **stop**',
      [
        { kind: 'text', text: 'run ' },
        { kind: 'code', text: 'npm test' },
        { kind: 'text', text: ' then ' },
        { kind: 'bold', text: 'stop' },
      ],
    ],
    [
      '`` empty and ** ** kept',
      [
        { kind: 'text', text: '`` empty and ' },
        { kind: 'bold', text: ' ' },
        { kind: 'text', text: ' kept' },
      ],
    ],
  ])('splits %j', (input, spans) => expect(splitInlineMarkdown(input)).toEqual(spans));
});

describe('AgentChatPanel composer', () => {
  it('sends on Enter only when a message can go, Shift+Enter keeps a newline', async () => {
    const user = userEvent.setup({ delay: null });
    const { props } = renderPanel();
    await user.type(field(), '   ');
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled();
    await user.keyboard('{Enter}');
    expect(props.onSendMessage).not.toHaveBeenCalled();
    await user.clear(field());
    await user.type(field(), 'one{Shift>}{Enter}{/Shift}two');
    expect(field()).toHaveValue('one\ntwo');
    // An input method's committing Enter does not send.
    fireEvent.keyDown(field(), { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(field(), { key: 'Enter', isComposing: true });
    expect(props.onSendMessage).not.toHaveBeenCalled();
    await user.keyboard('{Enter}');
    expect(props.onSendMessage).toHaveBeenCalledWith('one\ntwo');
    expect(field()).toHaveValue('');
  });

  // Enter alone sends; with Ctrl, ⌘ or Super it is no plain Enter, as for the keymaps' other keys.
  it.each<[string, boolean, Press]>([
    ['Enter', true, { init: { key: 'Enter' } }],
    ['Ctrl+Enter', false, { init: { key: 'Enter', ctrlKey: true } }],
    ['⌘+Enter', false, { init: { key: 'Enter', metaKey: true } }],
    ['Super+Enter on X11', false, { init: { key: 'Enter' }, withSuper: true }],
    ['Shift+Enter', false, { init: { key: 'Enter', shiftKey: true } }],
    ['Alt+Enter', false, { init: { key: 'Enter', altKey: true } }],
  ])('%s sends: %s', async (_key, sends, key) => {
    const { props } = renderPanel();
    fireEvent.change(field(), { target: { value: 'hello' } });
    press(field(), key);
    // A sent message leaves the field at once; the send itself follows in a microtask.
    expect(field()).toHaveValue(sends ? '' : 'hello');
    await waitFor(() => expect(props.onSendMessage).toHaveBeenCalledTimes(sends ? 1 : 0));
  });

  it.each([
    ['the question was never stored', 'hello', new UnsentQuestion(new Error('disk full'))],
    ['the turn failed after storing it', '', new Error('turn failed')],
  ])('a failed send where %s leaves %j in the field', async (_case, after, reason) => {
    const user = userEvent.setup({ delay: null });
    renderPanel({ onSendMessage: vi.fn(async () => Promise.reject(reason)) });
    await user.type(field(), 'hello{Enter}');
    await waitFor(() => expect(field()).toBeEnabled());
    expect(field()).toHaveValue(after);
  });

  it("keeps only the sending chat's field waiting: another chat's field is usable meanwhile", async () => {
    const user = userEvent.setup({ delay: null });
    const { props, view } = renderPanel({
      onSendMessage: vi.fn(() => new Promise<never>(() => {})),
    });
    await user.type(field(), 'hello{Enter}');
    await waitFor(() => expect(field()).toBeDisabled());
    const other = { ...chat, id: 'c2', title: 'Other' };
    view.rerender(
      <ThreadMetadataProvider threads={[]} getThread={vi.fn(() => new Promise<never>(() => {}))}>
        <AgentChatPanel {...props} chat={other} />
      </ThreadMetadataProvider>,
    );
    expect(field()).toBeEnabled();
    await user.type(field(), 'next');
    expect(screen.getByRole('button', { name: 'Send' })).toBeEnabled();
    view.rerender(
      <ThreadMetadataProvider threads={[]} getThread={vi.fn(() => new Promise<never>(() => {}))}>
        <AgentChatPanel {...props} />
      </ThreadMetadataProvider>,
    );
    expect(field()).toBeDisabled();
  });

  it('shows Stop while running and does not send on Enter', async () => {
    const user = userEvent.setup({ delay: null });
    const { props } = renderPanel({ running: true });
    await user.type(field(), 'go{Enter}');
    expect(props.onSendMessage).not.toHaveBeenCalled();
    await user.click(screen.getByRole('button', { name: 'Stop' }));
    expect(props.onCancelTurn).toHaveBeenCalled();
  });

  it('reads Stopping… and stays disabled while a stopped turn settles', () => {
    renderPanel({ running: true, stopping: true });
    expect(screen.getByRole('button', { name: 'Stopping…' })).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull();
  });

  it('takes only the free places of five attachments', async () => {
    const user = userEvent.setup({ delay: null });
    renderPanel();
    await user.upload(fileInput(), files(2, 'a'));
    await screen.findByText('a1.txt');
    await user.upload(fileInput(), files(8, 'b'));
    await screen.findByText('b2.txt');
    expect(screen.queryByText('b3.txt')).toBeNull();
    expect(screen.getAllByRole('button', { name: /^Remove / })).toHaveLength(5);
    await user.upload(fileInput(), files(1, 'c'));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByText('c0.txt')).toBeNull();
  });

  it('sends an attachment without text with the review line', async () => {
    const user = userEvent.setup({ delay: null });
    const { props } = renderPanel();
    await user.upload(fileInput(), files(1));
    await screen.findByText('f0.txt');
    await user.click(screen.getByRole('button', { name: 'Send' }));
    expect(props.onSendMessage).toHaveBeenCalledWith(
      expect.stringMatching(
        /^Please review the attached file\.\n\nAttached files:\n\nAttachment 1: f0\.txt\n/,
      ),
    );
    expect(screen.queryByText('f0.txt')).toBeNull();
  });
});

describe('AgentChatPanel focus', () => {
  const other = { ...chat, id: 'c2', title: 'Other' };
  const drawn = (variant: AgentChatPanelProps['variant'], shown: typeof chat | null) => (
    <ThreadMetadataProvider threads={[]} getThread={() => new Promise<never>(() => {})}>
      <AgentChatPanel
        chat={shown}
        messages={[]}
        loading={false}
        error={null}
        running={false}
        variant={variant}
        approvalMode="auto"
        onApprovalModeChange={vi.fn()}
        onNewChat={vi.fn()}
        onSendMessage={vi.fn()}
        onCancelTurn={vi.fn()}
        onRespondToolApproval={vi.fn()}
      />
    </ThreadMetadataProvider>
  );

  it.each([
    ['the chat view, opened on a chat', 'page', chat, [true, true]],
    ['the chat view, opened while its chat is made', 'page', null, [true, true]],
    ['a panel back with the window', 'panel', chat, [false, true]],
    ['a panel back with the window, its chat loading', 'panel', null, [false, true]],
  ] as const)(
    'in %s the field has the focus: %j, at the start and after another chat opens',
    (_what, variant, first, expected) => {
      const outside = document.createElement('button');
      document.body.append(outside);
      outside.focus();
      const view = render(drawn(variant, first));
      if (first === null) view.rerender(drawn(variant, chat));
      const focusedAtStart = document.activeElement === field();
      outside.focus();
      view.rerender(drawn(variant, other));
      expect([focusedAtStart, document.activeElement === field()]).toEqual(expected);
      outside.remove();
    },
  );
});

describe('AgentChatPanel approval cards and the focus', () => {
  const waiting = makeToolMessage({
    id: 't1',
    chatId: 'c1',
    tool: 'gmail_trash_thread',
    status: 'approval_required',
    arguments: { threadId: 't-1' },
    requestId: 'req-1',
  });
  const withCard = (
    variant: AgentChatPanelProps['variant'],
    messages: AgentMessage[],
    respond: AgentChatPanelProps['onRespondToolApproval'] = vi.fn(),
  ) => (
    <ThreadMetadataProvider threads={[]} getThread={() => new Promise<never>(() => {})}>
      <AgentChatPanel
        chat={chat}
        messages={messages}
        loading={false}
        error={null}
        running
        variant={variant}
        approvalMode="approve"
        onApprovalModeChange={vi.fn()}
        onNewChat={vi.fn()}
        onSendMessage={vi.fn()}
        onCancelTurn={vi.fn()}
        onRespondToolApproval={respond}
      />
    </ThreadMetadataProvider>
  );
  const card = () => screen.getByRole('region', { name: 'Approval required' });

  // Where the focus is when the card appears, and whether the card takes it.
  it.each([
    ['nothing, in the chat view', 'page', () => document.body, true],
    ['nothing, beside a panel the user was not at', 'panel', () => document.body, false],
    ['the empty message field', 'panel', () => field(), true],
    ['the message field holding a text', 'panel', () => field(), false],
    ['a field outside the chat', 'page', () => document.getElementById('outside')!, false],
  ] as const)('with the focus on %s the card takes it: %s', async (what, variant, at, takes) => {
    const outside = document.createElement('input');
    outside.id = 'outside';
    document.body.append(outside);
    const user = userEvent.setup({ delay: null });
    const view = render(withCard(variant, [text('u', 'user', 'Tidy up')]));
    if (what.includes('holding')) await user.type(field(), 'draft');
    const place = at();
    if (place === document.body) (document.activeElement as HTMLElement | null)?.blur();
    else place.focus();
    view.rerender(withCard(variant, [text('u', 'user', 'Tidy up'), waiting]));
    expect(document.activeElement === card()).toBe(takes);
    if (!takes) expect(document.activeElement).toBe(place);
    outside.remove();
  });

  it('reaches the waiting card first by Shift+Tab from the field, and gives the focus back after the answer', async () => {
    const user = userEvent.setup({ delay: null });
    const respond = vi.fn(async () => {});
    render(withCard('page', [text('u', 'user', 'Tidy up'), waiting], respond));
    field().focus();
    await user.keyboard('{Shift>}{Tab}{/Shift}');
    expect(document.activeElement).toBe(card());
    await user.keyboard('{Enter}');
    expect(respond).not.toHaveBeenCalled();
    await user.tab();
    expect(document.activeElement).toBe(within(card()).getByRole('button', { name: 'Deny' }));
    await user.keyboard('{Enter}');
    expect(respond).toHaveBeenCalledWith('req-1', false, undefined);
    await waitFor(() => expect(document.activeElement).toBe(field()));
  });
});

describe('AgentChatPanel transcript', () => {
  it('labels the speaker once per run, counting tools as the agent, and shows markup as text', () => {
    renderPanel({
      messages: [
        text('u', 'user', 'hi <img src=x onerror=alert(1)>'),
        makeToolMessage({
          id: 't',
          chatId: 'c1',
          tool: 'list_rules',
          status: 'succeeded',
          arguments: {},
        }),
        text('a', 'assistant', 'Use `grep` **now**'),
      ],
    });
    expect(screen.getAllByText('Agent')).toHaveLength(1);
    expect(screen.getAllByText('You')).toHaveLength(1);
    expect(screen.getByText('hi <img src=x onerror=alert(1)>')).toBeInTheDocument();
    expect(document.querySelector('.agent-chat-transcript img[src="x"]')).toBeNull();
    expect(screen.getByText('grep').tagName).toBe('CODE');
    expect(screen.getByText('now').tagName).toBe('STRONG');
    expect(screen.getByText('1 action taken')).toBeInTheDocument();
  });

  it('shows a denied call once and counts no action for it, nor for a waiting approval', () => {
    const trash = (id: string, status: 'denied' | 'approval_required', requestId?: string) =>
      makeToolMessage({
        id,
        chatId: 'c1',
        tool: 'gmail_trash_thread',
        status,
        arguments: { threadId: 't1' },
        requestId,
      });
    const { view } = renderPanel({ messages: [trash('ask', 'approval_required', 'r1')] });
    const header = document.querySelector('.agent-approval-card header');
    expect(header?.textContent).toBe('Approval required');
    expect(screen.queryByText(/actions? taken/)).toBeNull();

    view.unmount();
    renderPanel({ messages: [trash('ask', 'denied', 'r1'), trash('res', 'denied')] });
    expect(screen.getAllByText('denied')).toHaveLength(1);
    expect(screen.queryByText(/actions? taken/)).toBeNull();
  });

  it.each([
    ['an empty transcript', [], 'Configure the agent before starting a chat.', false],
    [
      'a transcript with history',
      [text('u', 'user', 'earlier')],
      'Configure the agent before starting a chat.',
      true,
    ],
  ])('shows the error in %s', async (_name, messages, error, asAlert) => {
    const user = userEvent.setup({ delay: null });
    const onDismissError = vi.fn();
    renderPanel({ messages, error, onDismissError });
    expect(screen.getByText(error)).toBeInTheDocument();
    if (!asAlert) return;
    const alert = screen.getByRole('alert');
    await user.click(within(alert).getByRole('button', { name: 'Dismiss error' }));
    expect(onDismissError).toHaveBeenCalled();
  });

  it('shows "Loading messages..." in place of an empty transcript while loading', () => {
    renderPanel({ loading: true });
    expect(screen.getByText('Loading messages...')).toBeInTheDocument();
  });

  it('says Copied only when the text reached the clipboard', async () => {
    const writeText = vi.fn(async () => {
      throw new DOMException('no gesture', 'NotAllowedError');
    });
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const execCommand = vi.fn(() => false);
    Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
    renderPanel({ messages: [text('a', 'assistant', 'reply')] });
    fireEvent.click(screen.getByRole('button', { name: 'Copy message' }));
    await waitFor(() => expect(execCommand).toHaveBeenCalledWith('copy'));
    expect(screen.queryByRole('button', { name: 'Copied' })).toBeNull();

    execCommand.mockReturnValue(true);
    fireEvent.click(screen.getByRole('button', { name: 'Copy message' }));
    await screen.findByRole('button', { name: 'Copied' });
    expect(document.querySelectorAll('textarea[readonly]')).toHaveLength(0);
  });
});

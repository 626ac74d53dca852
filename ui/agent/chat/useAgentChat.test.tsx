import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it, onTestFinished } from 'vitest';
import { fake } from '../../test/fake';
import { attachAgentHome, attachMailbox } from '../storeFlows';
import type { AgentChat, AgentMessage } from '../types';
import { toolPartOf, type MessagePart, type ToolCallPart } from './chatMessages';
import { useChatState, useChatStore } from './useAgentChat';

const event = 'agent-runtime-event';

function emit(payload: Record<string, unknown>) {
  act(() => fake().emit(event, payload));
}

async function mounted() {
  const view = renderHook(() => useChatState(useChatStore('a')));
  await waitFor(() => expect(fake().listenerCount(event)).toBe(1));
  await waitFor(() => expect(view.result.current.loadingChats).toBe(false));
  return view;
}

type Hook = Awaited<ReturnType<typeof mounted>>;

async function chatNamed(view: Hook, title: string): Promise<AgentChat> {
  let chat!: AgentChat;
  await act(async () => {
    chat = await view.result.current.createChat(title);
  });
  return chat;
}

function stored(
  chatId: string,
  id: string,
  role: AgentMessage['role'],
  parts: MessagePart[],
  at: string,
) {
  const content = parts[0]?.type === 'text' ? parts[0].text : '';
  return { id, chatId, role, content, parts, createdAt: at };
}

function toolPart(overrides: Partial<ToolCallPart>): ToolCallPart {
  return {
    type: 'tool_call',
    tool: 'gmail_archive_thread',
    title: 'Archive thread',
    status: 'running',
    summary: '',
    arguments: {},
    requestId: null,
    output: null,
    display: null,
    ...overrides,
  };
}

// Stored messages per chat, answered by the fake's list_message.
function storeMessages(byChat: Record<string, AgentMessage[]>) {
  fake().reply('list_message', (args: { chatId: string }) => byChat[args.chatId] ?? []);
}

function mailboxMutations() {
  const seen: unknown[] = [];
  onTestFinished(attachMailbox('a', (mutation) => seen.push(mutation)));
  return seen;
}

const turnAnswer = (chatId: string) => ({
  chatId,
  userMessage: stored(chatId, 'u1', 'user', [{ type: 'text', text: 'hi' }], '2026-01-01T00:00:01Z'),
  assistantMessage: stored(
    chatId,
    'a1',
    'assistant',
    [{ type: 'text', text: 'ok' }],
    '2026-01-01T00:00:02Z',
  ),
});

// Starts a turn in the shown chat whose run_agent_turn stays open until released.
async function openTurn(view: Hook, text = 'Archive it') {
  fake().reply('run_agent_turn', (args: { chatId: string }) => turnAnswer(args.chatId));
  const held = fake().hold('run_agent_turn');
  let sent!: Promise<AgentMessage | null>;
  act(() => {
    sent = view.result.current.sendMessage(text);
    sent.catch(() => {});
  });
  await held.reached;
  return { held, sent };
}

describe('useAgentChat sending', () => {
  it.each(['   ', '\u3000', '\n\t'])('ignores the blank text %j', async (text) => {
    const view = await mounted();
    const before = fake().calls.length;
    let result: unknown;
    await act(async () => {
      result = await view.result.current.sendMessage(text);
    });
    expect(result).toBeNull();
    expect(fake().calls.slice(before)).toEqual([]);
  });

  it('creates a chat titled by 64 code points, puts it first and shows the optimistic pair', async () => {
    const view = await mounted();
    await chatNamed(view, 'Older');
    act(() => view.result.current.setActiveChatId(null));
    // The emoji sits across UTF-16 units 63 and 64: a unit cut would leave a lone surrogate.
    const text = 'x'.repeat(63) + '😀' + 'y'.repeat(6);
    fake().reply('run_agent_turn', (args: { chatId: string }) => turnAnswer(args.chatId));
    const held = fake().hold('run_agent_turn');
    act(() => void view.result.current.sendMessage(`  ${text}  `).catch(() => {}));
    const args = (await held.reached) as { chatId: string; content: string; approvalMode: string };
    await waitFor(() => expect(view.result.current.chats[0].id).toBe(args.chatId));
    const create = fake().calls.find(
      (call) => call.cmd === 'create_chat_record' && call.args?.title !== 'Older',
    );
    expect(create?.args?.title).toBe('x'.repeat(63) + '😀...');
    expect(args).toMatchObject({ content: text, approvalMode: 'auto' });
    const state = view.result.current;
    expect(state.chats[0].id).toBe(args.chatId);
    expect(state.activeChatId).toBe(args.chatId);
    expect(state.messages.map((m) => [m.role, m.content])).toEqual([
      ['user', text],
      ['system', 'Thinking'],
    ]);
    expect(state.messages.every((m) => m.chatId === args.chatId)).toBe(true);
    expect(state.messages[0].id).toMatch(/^optimistic-\d+-[0-9a-f-]{36}$/);
    expect(state.isChatRunning(args.chatId)).toBe(true);
    held.release();
  });

  it('does not load the chat it created while its turn runs, so the stored question is not doubled', async () => {
    const view = await mounted();
    const byChat: Record<string, AgentMessage[]> = {};
    storeMessages(byChat);
    fake().reply('run_agent_turn', (args: { chatId: string }) => turnAnswer(args.chatId));
    const held = fake().hold('run_agent_turn');
    let sent!: Promise<AgentMessage | null>;
    act(() => {
      sent = view.result.current.sendMessage('hi');
    });
    const { chatId } = (await held.reached) as { chatId: string };
    // The core stored the question before the page could list the new chat.
    byChat[chatId] = [turnAnswer(chatId).userMessage];
    await waitFor(() =>
      expect(view.result.current.messages.filter((m) => m.role === 'user')).toHaveLength(1),
    );
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(fake().calls.some((c) => c.cmd === 'list_message' && c.args?.chatId === chatId)).toBe(
      false,
    );
    expect(view.result.current.messages.filter((m) => m.role === 'user')).toHaveLength(1);
    byChat[chatId] = [turnAnswer(chatId).userMessage, turnAnswer(chatId).assistantMessage];
    held.release();
    await act(async () => void (await sent));
    expect(view.result.current.messages.map((m) => m.id)).toEqual(['u1', 'a1']);
    expect(view.result.current.runningChatId).toBeNull();
  });

  // The core emits turnStarted once the question is stored; a failure before it stored nothing.
  it.each([
    ['before the question is stored', false, [], 'UnsentQuestion'],
    ['after the question is stored', true, ['user'], 'BridgeError'],
  ])(
    'on a failed send %s: drops Thinking, sets the error, re-lists chats, and shows only a stored question',
    async (_when, started, roles, name) => {
      const view = await mounted();
      const chat = await chatNamed(view, 'One');
      const held = fake().hold('run_agent_turn');
      fake().fail('run_agent_turn', "Couldn't save: the disk is full (database or disk is full)");
      const mark = fake().calls.length;
      let rejected: unknown;
      let sent!: Promise<unknown>;
      act(() => {
        sent = view.result.current.sendMessage('hello').catch((reason) => (rejected = reason));
      });
      await held.reached;
      if (started) emit({ type: 'turnStarted', chatId: chat.id });
      held.release();
      await act(async () => {
        await sent;
      });
      expect(rejected).toMatchObject({
        name,
        message: "Couldn't save: the disk is full (database or disk is full)",
      });
      const state = view.result.current;
      expect(state.error).toBe("Couldn't save: the disk is full (database or disk is full)");
      expect(state.messages.map((m) => m.role)).toEqual(roles);
      expect(state.isChatRunning(chat.id)).toBe(false);
      await waitFor(() =>
        expect(
          fake()
            .calls.slice(mark)
            .some((call) => call.cmd === 'list_chat'),
        ).toBe(true),
      );
    },
  );

  it('names a chat that could not be made and does not count the question sent', async () => {
    const view = await mounted();
    fake().fail('create_chat_record', "Couldn't save: the disk is full (database or disk is full)");
    let rejected: unknown;
    await act(async () => {
      await view.result.current.sendMessage('hello').catch((reason) => (rejected = reason));
    });
    expect(rejected).toMatchObject({ name: 'UnsentQuestion' });
    expect(view.result.current.error).toBe(
      "Couldn't save: the disk is full (database or disk is full)",
    );
    expect(fake().calls.some((call) => call.cmd === 'run_agent_turn')).toBe(false);
  });
});

describe('useAgentChat events', () => {
  it('streams thinking, text, thinking, text into one message of four parts', async () => {
    const view = await mounted();
    const chat = await chatNamed(view, 'One');
    const { held } = await openTurn(view);
    for (const [type, text] of [
      ['thinkingDelta', 'Let me '],
      ['thinkingDelta', 'look.'],
      ['textDelta', 'Found '],
      ['thinkingDelta', 'More?'],
      ['textDelta', 'it.'],
    ])
      emit({ type, chatId: chat.id, text });
    const messages = view.result.current.messages;
    expect(messages.map((m) => m.role)).toEqual(['user', 'assistant']);
    const streaming = messages[1];
    expect(streaming.id.startsWith(`streaming-${chat.id}-`)).toBe(true);
    expect(streaming.parts).toEqual([
      { type: 'thinking', text: 'Let me look.', status: 'completed' },
      { type: 'text', text: 'Found ' },
      { type: 'thinking', text: 'More?', status: 'completed' },
      { type: 'text', text: 'it.' },
    ]);
    expect(streaming.content).toBe('Found it.');
    held.release();
  });

  it('turns a running tool into its approval card once, then completes the newest tool message', async () => {
    const view = await mounted();
    const chat = await chatNamed(view, 'One');
    const seen = mailboxMutations();
    const { held } = await openTurn(view);
    emit({
      type: 'toolStarted',
      chatId: chat.id,
      tool: 'gmail_archive_thread',
      arguments: { threadId: 't1' },
    });
    const approval = {
      type: 'toolApprovalRequested',
      chatId: chat.id,
      requestId: 'req-1',
      messageId: 'msg-stored-1',
      tool: 'gmail_archive_thread',
      arguments: { threadId: 't1' },
    };
    emit(approval);
    const afterFirst = view.result.current.messages;
    emit(approval);
    expect(view.result.current.messages).toEqual(afterFirst);
    const tools = afterFirst.filter((m) => m.role === 'tool');
    expect(tools.map((m) => [m.id, toolPartOf(m)?.status, toolPartOf(m)?.requestId])).toEqual([
      ['msg-stored-1', 'approval_required', 'req-1'],
    ]);
    emit({
      type: 'toolCompleted',
      chatId: chat.id,
      tool: 'gmail_archive_thread',
      arguments: { threadId: 't1' },
      success: true,
      output: '{}',
      display: null,
    });
    const done = view.result.current.messages.filter((m) => m.role === 'tool');
    expect(done.map((m) => [m.id, toolPartOf(m)?.status, m.content])).toEqual([
      ['msg-stored-1', 'succeeded', 'Archive thread succeeded'],
    ]);
    expect(seen).toEqual([{ kind: 'archiveThread', threadId: 't1' }]);
    held.release();
  });

  it.each([
    ['a failed archive', 'gmail_archive_thread', { threadId: 't1' }, false],
    ['an archive without a thread', 'gmail_archive_thread', {}, true],
    ['a tool that changes no mail', 'list_rules', { threadId: 't1' }, true],
  ])('raises no mailbox mutation for %s', async (_name, tool, args, success) => {
    const view = await mounted();
    const chat = await chatNamed(view, 'One');
    const seen = mailboxMutations();
    emit({
      type: 'toolCompleted',
      chatId: chat.id,
      tool,
      arguments: args,
      success,
      output: '',
      display: null,
    });
    expect(seen).toEqual([]);
  });

  it('gives two tool starts within one millisecond two ids', async () => {
    const view = await mounted();
    const chat = await chatNamed(view, 'One');
    const start = { type: 'toolStarted', chatId: chat.id, tool: 'list_rules', arguments: {} };
    act(() => {
      fake().emit(event, start);
      fake().emit(event, start);
    });
    const ids = view.result.current.messages.map((m) => m.id);
    expect(ids).toHaveLength(2);
    expect(new Set(ids).size).toBe(2);
    for (const id of ids) expect(id.startsWith(`tool-${chat.id}-list_rules-`)).toBe(true);
  });

  it('raises data mutations: activity always, rules and action items only on success', async () => {
    const view = await mounted();
    const chat = await chatNamed(view, 'One');
    const kinds: string[] = [];
    onTestFinished(attachAgentHome('a', (change) => kinds.push(change.kind)));
    const completed = (tool: string, success: boolean) =>
      emit({
        type: 'toolCompleted',
        chatId: chat.id,
        tool,
        arguments: {},
        success,
        output: '',
        display: null,
      });
    completed('create_rule', true);
    completed('create_rule', false);
    completed('tallowmere_create_action_item', true);
    expect(kinds).toEqual([
      'activityChanged',
      'rulesChanged',
      'activityChanged',
      'activityChanged',
      'actionItemsChanged',
    ]);
  });
});

describe('useAgentChat approvals', () => {
  it('shows a stored approval of an ended turn as expired', async () => {
    const view = await mounted();
    const chat = await chatNamed(view, 'Stored');
    storeMessages({
      [chat.id]: [
        stored(
          chat.id,
          'm1',
          'tool',
          [toolPart({ status: 'approval_required', requestId: 'old' })],
          '2026-01-01T00:00:00Z',
        ),
      ],
    });
    act(() => view.result.current.setActiveChatId(null));
    act(() => view.result.current.setActiveChatId(chat.id));
    await waitFor(() => expect(view.result.current.messages).toHaveLength(1));
    const message = view.result.current.messages[0];
    expect(message.content).toBe('Archive thread approval expired');
    expect(toolPartOf(message)?.status).toBe('cancelled');
  });

  it.each([
    ['without arguments', undefined, { requestId: 'req-1', approved: true }],
    [
      'with edited arguments',
      { text: 'new' },
      { requestId: 'req-1', approved: true, arguments: { text: 'new' } },
    ],
  ])('answers %s and sends the arguments key only when given', async (_name, args, sent) => {
    const view = await mounted();
    const chat = await chatNamed(view, 'One');
    fake().reply('respond_agent_tool_approval', null);
    emit({
      type: 'toolApprovalRequested',
      chatId: chat.id,
      requestId: 'req-1',
      messageId: 'm1',
      tool: 'create_rule',
      arguments: { text: 'old' },
    });
    await act(() => view.result.current.respondToToolApproval('req-1', true, args));
    const call = fake().calls.find((c) => c.cmd === 'respond_agent_tool_approval');
    expect(call?.args).toStrictEqual(sent);
    const part = toolPartOf(view.result.current.messages[0]);
    expect([part?.status, part?.arguments]).toEqual(['approved', args ?? { text: 'old' }]);
  });

  it('expires the card and shows the error when the answer is refused', async () => {
    const view = await mounted();
    const chat = await chatNamed(view, 'One');
    emit({
      type: 'toolApprovalRequested',
      chatId: chat.id,
      requestId: 'req-1',
      messageId: 'm1',
      tool: 'gmail_trash_thread',
      arguments: {},
    });
    await act(() => view.result.current.respondToToolApproval('req-1', false));
    expect(view.result.current.error).toBe('Tool approval request is no longer pending.');
    expect(view.result.current.messages[0].content).toBe('Move to trash approval expired');
  });
});

describe('useAgentChat across chats', () => {
  it("keeps another chat's turn out of the shown transcript but still applies its effects", async () => {
    const view = await mounted();
    const chatA = await chatNamed(view, 'A');
    const byChat: Record<string, AgentMessage[]> = {};
    storeMessages(byChat);
    const { held } = await openTurn(view, 'Archive t1');
    const chatB = await chatNamed(view, 'B');
    await waitFor(() => expect(view.result.current.loadingMessages).toBe(false));
    const shownB = view.result.current.messages;
    const seen = mailboxMutations();

    emit({ type: 'textDelta', chatId: chatA.id, text: 'Working' });
    emit({
      type: 'toolStarted',
      chatId: chatA.id,
      tool: 'gmail_archive_thread',
      arguments: { threadId: 't1' },
    });
    emit({
      type: 'toolApprovalRequested',
      chatId: chatA.id,
      requestId: 'req-a',
      messageId: 'stored-approval',
      tool: 'gmail_archive_thread',
      arguments: { threadId: 't1' },
    });
    expect(view.result.current.messages).toBe(shownB);

    // Back in A while its turn waits: its stored history in order, the live card still answerable.
    byChat[chatA.id] = [
      stored(
        chatA.id,
        'stored-user',
        'user',
        [{ type: 'text', text: 'Archive t1' }],
        '2026-01-01T00:00:01Z',
      ),
      stored(
        chatA.id,
        'stored-approval',
        'tool',
        [
          toolPart({
            status: 'approval_required',
            requestId: 'req-a',
            arguments: { threadId: 't1' },
          }),
        ],
        '2026-01-01T00:00:02Z',
      ),
    ];
    act(() => view.result.current.setActiveChatId(chatA.id));
    expect(view.result.current.messages).toEqual([]);
    await waitFor(() => expect(view.result.current.loadingMessages).toBe(false));
    expect(view.result.current.messages.map((m) => m.id)).toEqual([
      'stored-user',
      'stored-approval',
    ]);
    expect(toolPartOf(view.result.current.messages[1])?.status).toBe('approval_required');

    // A ends while B is shown: B's list is left alone; only the chat list is read again.
    act(() => view.result.current.setActiveChatId(chatB.id));
    await waitFor(() => expect(view.result.current.loadingMessages).toBe(false));
    const before = view.result.current.messages;
    emit({
      type: 'toolCompleted',
      chatId: chatA.id,
      tool: 'gmail_archive_thread',
      arguments: { threadId: 't1' },
      success: true,
      output: '{}',
      display: null,
    });
    expect(seen).toEqual([{ kind: 'archiveThread', threadId: 't1' }]);
    emit({ type: 'turnCompleted', chatId: chatA.id });
    const mark = fake().calls.length;
    held.release();
    await waitFor(() =>
      expect(
        fake()
          .calls.slice(mark)
          .map((c) => c.cmd),
      ).toContain('list_chat'),
    );
    expect(
      fake()
        .calls.slice(mark)
        .map((c) => c.cmd),
    ).not.toContain('list_message');
    expect(view.result.current.messages).toBe(before);
    expect(view.result.current.activeChatId).toBe(chatB.id);
  });

  it('ignores events of chats this account does not have', async () => {
    const view = await mounted();
    await chatNamed(view, 'One');
    const seen = mailboxMutations();
    const before = view.result.current.messages;
    emit({
      type: 'toolCompleted',
      chatId: 'chat_of_another_account',
      tool: 'gmail_archive_thread',
      arguments: { threadId: 't1' },
      success: true,
      output: '{}',
      display: null,
    });
    expect(seen).toEqual([]);
    expect(view.result.current.messages).toBe(before);
  });
});

describe('useAgentChat stopping', () => {
  it('reads Stopping until the held turn settles and refuses a second send meanwhile', async () => {
    const view = await mounted();
    const chat = await chatNamed(view, 'A');
    const { held, sent } = await openTurn(view);
    await act(() => view.result.current.cancelTurn());
    expect(
      fake().calls.some((c) => c.cmd === 'cancel_agent_turn' && c.args?.chatId === chat.id),
    ).toBe(true);
    expect(view.result.current.isChatStopping(chat.id)).toBe(true);
    expect(view.result.current.isChatRunning(chat.id)).toBe(true);
    let second: unknown;
    await act(async () => {
      second = await view.result.current.sendMessage('again');
    });
    expect(second).toBeNull();
    expect(fake().calls.filter((c) => c.cmd === 'run_agent_turn')).toHaveLength(1);
    held.release();
    await act(async () => void (await sent));
    expect(view.result.current.isChatStopping(chat.id)).toBe(false);
    expect(view.result.current.isChatRunning(chat.id)).toBe(false);
  });

  it("keeps a chat running when another chat's turn completes", async () => {
    const view = await mounted();
    const chatA = await chatNamed(view, 'A');
    const chatB = await chatNamed(view, 'B');
    act(() => view.result.current.setActiveChatId(chatA.id));
    const { held } = await openTurn(view);
    emit({ type: 'turnStarted', chatId: chatB.id });
    emit({ type: 'turnCompleted', chatId: chatB.id });
    expect(view.result.current.isChatRunning(chatA.id)).toBe(true);
    expect(view.result.current.runningChatId).toBe(chatA.id);
    held.release();
  });

  it('removes a listener whose registration was still in flight at unmount', async () => {
    const listening = fake().hold('plugin:event|listen');
    const view = renderHook(() => useChatState(useChatStore('a')));
    await listening.reached;
    view.unmount();
    listening.release();
    await waitFor(() =>
      expect(fake().calls.some((c) => c.cmd === 'plugin:event|unlisten')).toBe(true),
    );
    expect(fake().listenerCount(event)).toBe(0);
  });
});

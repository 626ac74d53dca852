// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';
import type { AgentChat } from '../../agent/types';
import { filterPalette, paletteItems, type PaletteCommands } from './paletteItems';

const chat = (id: string, title: string): AgentChat => ({
  id,
  title,
  createdAt: '',
  updatedAt: '',
  lastMessageAt: null,
  archivedAt: null,
});
const sixChats = ['a', 'b', 'c', 'd', 'e', 'f'].map((id) => chat(id, `Chat ${id}`));
const labels = (items: { label: string }[]) => items.map((item) => item.label);

describe('paletteItems', () => {
  it('with nothing extra lists the fixed table in order', () => {
    const items = paletteItems({ agentChats: [], reply: false, forward: false, checkUpdate: true });
    expect(labels(items)).toEqual([
      'Agent',
      'New agent chat',
      'Compose',
      'Search',
      'Inbox',
      'Starred',
      'Sent',
      'Drafts',
      'Spam',
      'Trash',
      'Social',
      'Updates',
      'Forums',
      'Promotions',
      'Toggle theme',
      'Settings',
      'Check for updates',
    ]);
  });

  it('lists five recent chats, then reply and forward before Compose: 24 rows', () => {
    const items = paletteItems({
      agentChats: [chat('z', ''), ...sixChats],
      reply: true,
      forward: true,
      checkUpdate: true,
    });
    expect(items).toHaveLength(24);
    expect(labels(items).slice(0, 10)).toEqual([
      'Agent',
      'New agent chat',
      'New chat',
      'Chat a',
      'Chat b',
      'Chat c',
      'Chat d',
      'Reply',
      'Forward',
      'Compose',
    ]);
    expect(items[2]).toMatchObject({ id: 'agentChat:z' });
    // The row carries its own action: the chat it names.
    const commands = { onAgentChat: vi.fn() } as unknown as PaletteCommands;
    items[2]!.run(commands);
    expect(commands.onAgentChat).toHaveBeenCalledWith('z');
    expect(new Set(items.map((item) => item.id)).size).toBe(24);
  });

  it('leaves the update check out when the frame has none', () => {
    const items = paletteItems({
      agentChats: [],
      reply: false,
      forward: false,
      checkUpdate: false,
    });
    expect(labels(items)).not.toContain('Check for updates');
  });
});

describe('a palette row', () => {
  const commandNames = [
    'onNavigate',
    'onAgent',
    'onNewAgentChat',
    'onAgentChat',
    'onSearch',
    'onSettings',
    'onCompose',
    'onToggleTheme',
    'onCheckUpdate',
    'onReply',
    'onForward',
  ] as const satisfies readonly (keyof PaletteCommands)[];
  // The type check fails while a command of PaletteCommands is missing above.
  const everyCommand: [Exclude<keyof PaletteCommands, (typeof commandNames)[number]>] extends [
    never,
  ]
    ? true
    : false = true;
  const items = paletteItems({
    agentChats: [chat('a', 'Chat a')],
    reply: true,
    forward: true,
    checkUpdate: true,
  });
  const rows = [
    ['agent', 'onAgent', []],
    ['newAgentChat', 'onNewAgentChat', []],
    ['agentChat:a', 'onAgentChat', ['a']],
    ['reply', 'onReply', []],
    ['forward', 'onForward', []],
    ['compose', 'onCompose', []],
    ['search', 'onSearch', []],
    ['SPAM', 'onNavigate', ['SPAM']],
    ['toggleTheme', 'onToggleTheme', []],
    ['settings', 'onSettings', []],
    ['checkUpdate', 'onCheckUpdate', []],
  ] as const;
  it('every command is run by a row', () => {
    expect(everyCommand).toBe(true);
    expect(new Set(rows.map(([, name]) => name))).toEqual(new Set(commandNames));
  });
  it.each(rows)('%s runs %s and nothing else', (id, name, args) => {
    const commands = Object.fromEntries(
      commandNames.map((key) => [key, vi.fn<(...args: unknown[]) => void>()]),
    ) as Record<
      (typeof commandNames)[number],
      ReturnType<typeof vi.fn<(...args: unknown[]) => void>>
    >;
    items.find((item) => item.id === id)!.run(commands);
    expect(commands[name]).toHaveBeenCalledExactlyOnceWith(...args);
    const others = commandNames.filter((key) => key !== name);
    for (const key of others) expect(commands[key], key).not.toHaveBeenCalled();
  });
});

describe('filterPalette', () => {
  const items = paletteItems({
    agentChats: sixChats.slice(0, 2),
    reply: true,
    forward: false,
    checkUpdate: true,
  });
  it.each([
    ['agent', ['Agent', 'New agent chat', 'Chat a', 'Chat b']],
    ['conversation', ['Chat a', 'Chat b']],
    ['INBOX', ['Inbox', 'Agent']],
    ['inbox', ['Inbox', 'Agent']],
    ['chat', ['Chat a', 'Chat b', 'New agent chat']],
    ['tion', ['Promotions', 'Chat a', 'Chat b']],
    ['  ', labels(items)],
    [' up', ['Check for updates']],
    ['REPLY', ['Reply']],
    ['for', ['Forums', 'Check for updates']],
    ['zzz', []],
  ])('%j keeps %j', (text, expected) => {
    expect(labels([...filterPalette(items, text)])).toEqual(expected);
  });
});

// The command palette's rows: the fixed table, the recent chats and the reply and forward rows of
// the selected thread, and the filter over them. Each row carries what it runs, a call to the
// frame's commands; the rows of the mail actions take their name and key from the action table.
// Pure, so the order and the filter are tested without a page.
import type { AgentChat } from '../../agent/types';
import { paletteRowOf } from '../../shell/mailActions';

// What the palette's rows ask of the frame. Reply and Forward are given only while the list has a
// selected thread and no thread is open in the reader; the update check where the frame has one.
export interface PaletteCommands {
  onNavigate: (labelId: string) => void;
  onAgent: () => void;
  onNewAgentChat: () => void;
  onAgentChat: (chatId: string) => void;
  onSearch: () => void;
  onSettings: () => void;
  onCompose: () => void;
  onToggleTheme: () => void;
  onCheckUpdate?: () => void;
  onReply?: () => void;
  onForward?: () => void;
}

export type PaletteGlyph =
  | 'sparkles'
  | 'bubble'
  | 'pencil'
  | 'magnifier'
  | 'inbox'
  | 'star'
  | 'plane'
  | 'page'
  | 'octagon'
  | 'bin'
  | 'people'
  | 'info'
  | 'square-bubble'
  | 'tag'
  | 'sun'
  | 'gear'
  | 'arrows'
  | 'reply'
  | 'forward';

export interface PaletteItem {
  id: string;
  label: string;
  glyph: PaletteGlyph;
  run: (commands: PaletteCommands) => void;
  // The chip of the key that does the same in the list.
  shortcut?: string;
  keywords?: string[];
}

const leading: PaletteItem[] = [
  {
    id: 'agent',
    label: 'Agent',
    glyph: 'sparkles',
    run: (commands) => commands.onAgent(),
    keywords: ['agent', 'assistant', 'inbox agent'],
  },
  {
    id: 'newAgentChat',
    label: 'New agent chat',
    glyph: 'bubble',
    run: (commands) => commands.onNewAgentChat(),
    keywords: ['agent', 'chat', 'new chat'],
  },
];

const navigate = (labelId: string, label: string, glyph: PaletteGlyph): PaletteItem => ({
  id: labelId,
  label,
  glyph,
  run: (commands) => commands.onNavigate(labelId),
});

const trailing: PaletteItem[] = [
  {
    id: 'compose',
    ...paletteRowOf('compose'),
    glyph: 'pencil',
    run: (commands) => commands.onCompose(),
  },
  {
    id: 'search',
    ...paletteRowOf('search'),
    glyph: 'magnifier',
    run: (commands) => commands.onSearch(),
  },
  navigate('INBOX', 'Inbox', 'inbox'),
  navigate('STARRED', 'Starred', 'star'),
  navigate('SENT', 'Sent', 'plane'),
  navigate('DRAFT', 'Drafts', 'page'),
  navigate('SPAM', 'Spam', 'octagon'),
  navigate('TRASH', 'Trash', 'bin'),
  navigate('CATEGORY_SOCIAL', 'Social', 'people'),
  navigate('CATEGORY_UPDATES', 'Updates', 'info'),
  navigate('CATEGORY_FORUMS', 'Forums', 'square-bubble'),
  navigate('CATEGORY_PROMOTIONS', 'Promotions', 'tag'),
  {
    id: 'toggleTheme',
    label: 'Toggle theme',
    glyph: 'sun',
    run: (commands) => commands.onToggleTheme(),
  },
  { id: 'settings', label: 'Settings', glyph: 'gear', run: (commands) => commands.onSettings() },
];

const checkUpdateItem: PaletteItem = {
  id: 'checkUpdate',
  label: 'Check for updates',
  glyph: 'arrows',
  run: (commands) => commands.onCheckUpdate?.(),
};

const replyItem: PaletteItem = {
  id: 'reply',
  ...paletteRowOf('reply'),
  glyph: 'reply',
  run: (commands) => commands.onReply?.(),
};
const forwardItem: PaletteItem = {
  id: 'forward',
  ...paletteRowOf('forward'),
  glyph: 'forward',
  run: (commands) => commands.onForward?.(),
};

const recentChats = 5;

function chatItem(chat: AgentChat): PaletteItem {
  const title = chat.title;
  return {
    id: `agentChat:${chat.id}`,
    label: title === '' ? 'New chat' : title,
    glyph: 'bubble',
    run: (commands) => commands.onAgentChat(chat.id),
    keywords: ['agent', 'chat', 'conversation', title],
  };
}

export interface PaletteOptions {
  agentChats: readonly AgentChat[];
  reply: boolean;
  forward: boolean;
  checkUpdate: boolean;
}

export function paletteItems({
  agentChats,
  reply,
  forward,
  checkUpdate,
}: PaletteOptions): PaletteItem[] {
  return [
    ...leading,
    ...agentChats.slice(0, recentChats).map(chatItem),
    ...(reply ? [replyItem] : []),
    ...(forward ? [forwardItem] : []),
    ...trailing,
    ...(checkUpdate ? [checkUpdateItem] : []),
  ];
}

// How closely the text meets an item: its whole label, the label's start, a word's start, anywhere
// in the label, then only a keyword; null when it does not match at all.
function matchRank(item: PaletteItem, needle: string): number | null {
  const label = item.label.toLowerCase();
  if (label === needle) return 0;
  if (label.startsWith(needle)) return 1;
  if (label.split(/\s+/).some((word) => word !== '' && word.startsWith(needle))) return 2;
  if (label.includes(needle)) return 3;
  if ((item.keywords ?? []).some((word) => word.includes(needle))) return 4;
  return null;
}

// Blank text shows everything; otherwise the text, lower-cased but not trimmed, must occur in the
// lower-cased label or in one of the keywords as stored. A match on the label goes before one on
// a keyword, so what was typed comes first; ties keep the list's order.
export function filterPalette(items: readonly PaletteItem[], text: string): readonly PaletteItem[] {
  if (text.trim() === '') return items;
  const needle = text.toLowerCase();
  return items
    .map((item, index) => ({ item, index, rank: matchRank(item, needle) }))
    .filter(
      (entry): entry is { item: PaletteItem; index: number; rank: number } => entry.rank !== null,
    )
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((entry) => entry.item);
}

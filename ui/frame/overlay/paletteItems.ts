// The command palette's rows: the fixed table, the recent chats and the reply and forward rows of
// the selected thread, and the filter over them. Pure, so the order and the filter are tested
// without a page.
import type { AgentChat } from '../../agent/types';
import { chipFor } from '../../shell/keys';
import { frameKeys, listKeys } from '../../shell/keymaps';

export type PaletteAction =
  | 'agent'
  | 'newAgentChat'
  | 'agentChat'
  | 'compose'
  | 'search'
  | 'navigate'
  | 'toggleTheme'
  | 'settings'
  | 'checkUpdate'
  | 'reply'
  | 'forward';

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
  action: PaletteAction;
  labelId?: string;
  // The chip of the key that does the same in the list, from its keymap.
  shortcut?: string;
  keywords?: string[];
  chatId?: string;
}

const leading: PaletteItem[] = [
  {
    id: 'agent',
    label: 'Agent',
    glyph: 'sparkles',
    action: 'agent',
    keywords: ['agent', 'assistant', 'inbox agent'],
  },
  {
    id: 'newAgentChat',
    label: 'New agent chat',
    glyph: 'bubble',
    action: 'newAgentChat',
    keywords: ['agent', 'chat', 'new chat'],
  },
];

const navigate = (labelId: string, label: string, glyph: PaletteGlyph): PaletteItem => ({
  id: labelId,
  label,
  glyph,
  action: 'navigate',
  labelId,
});

const trailing: PaletteItem[] = [
  {
    id: 'compose',
    label: 'Compose',
    glyph: 'pencil',
    action: 'compose',
    shortcut: chipFor(listKeys, 'compose'),
  },
  {
    id: 'search',
    label: 'Search',
    glyph: 'magnifier',
    action: 'search',
    shortcut: chipFor(frameKeys, 'search'),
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
  { id: 'toggleTheme', label: 'Toggle theme', glyph: 'sun', action: 'toggleTheme' },
  { id: 'settings', label: 'Settings', glyph: 'gear', action: 'settings' },
];

const checkUpdateItem: PaletteItem = {
  id: 'checkUpdate',
  label: 'Check for updates',
  glyph: 'arrows',
  action: 'checkUpdate',
};

const replyItem: PaletteItem = {
  id: 'reply',
  label: 'Reply',
  glyph: 'reply',
  action: 'reply',
  shortcut: chipFor(listKeys, 'reply'),
};
const forwardItem: PaletteItem = {
  id: 'forward',
  label: 'Forward',
  glyph: 'forward',
  action: 'forward',
  shortcut: chipFor(listKeys, 'forward'),
};

const recentChats = 5;

function chatItem(chat: AgentChat): PaletteItem {
  const title = chat.title;
  return {
    id: `agentChat:${chat.id}`,
    label: title === '' ? 'New chat' : title,
    glyph: 'bubble',
    action: 'agentChat',
    chatId: chat.id,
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

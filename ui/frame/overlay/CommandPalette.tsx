// The command palette: every destination and action of the mail window, filtered by the typed
// text, each reported through its own callback; the frame closes the palette in that callback.
import {
  FileText,
  Forward,
  Inbox,
  Info,
  MessageCircle,
  MessageSquare,
  OctagonAlert,
  Pencil,
  RefreshCw,
  Reply,
  Search,
  Send,
  Settings,
  Sparkles,
  Star,
  Sun,
  Tag,
  Trash2,
  Users,
  type LucideIcon,
} from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { AgentChat } from '../../agent/types';
import { Kbd } from '../../shell/Kbd';
import { ListOverlay, OverlayEmpty, overlayRowProps } from './ListOverlay';
import { filterPalette, paletteItems, type PaletteGlyph, type PaletteItem } from './paletteItems';

export interface CommandPaletteProps {
  agentChats?: AgentChat[];
  onNavigate: (labelId: string) => void;
  onAgent: () => void;
  onNewAgentChat: () => void;
  onAgentChat: (chatId: string) => void;
  onSearch: () => void;
  onSettings: () => void;
  onCompose: () => void;
  onToggleTheme: () => void;
  // Listed only when the frame can run an update check.
  onCheckUpdate?: () => void;
  // Given only while the list has a selected thread and no thread is open in the reader.
  onReply?: () => void;
  onForward?: () => void;
  onClose: () => void;
}

const glyphs: Record<PaletteGlyph, LucideIcon> = {
  sparkles: Sparkles,
  bubble: MessageCircle,
  pencil: Pencil,
  magnifier: Search,
  inbox: Inbox,
  star: Star,
  plane: Send,
  page: FileText,
  octagon: OctagonAlert,
  bin: Trash2,
  people: Users,
  info: Info,
  'square-bubble': MessageSquare,
  tag: Tag,
  sun: Sun,
  gear: Settings,
  arrows: RefreshCw,
  reply: Reply,
  forward: Forward,
};

const noChats: AgentChat[] = [];

export function CommandPalette(props: CommandPaletteProps) {
  const agentChats = props.agentChats ?? noChats;
  const hasReply = props.onReply !== undefined;
  const hasForward = props.onForward !== undefined;
  const hasCheckUpdate = props.onCheckUpdate !== undefined;
  const items = useMemo(
    () =>
      paletteItems({
        agentChats,
        reply: hasReply,
        forward: hasForward,
        checkUpdate: hasCheckUpdate,
      }),
    [agentChats, hasReply, hasForward, hasCheckUpdate],
  );
  const [text, setText] = useState('');
  const shown = useMemo(() => filterPalette(items, text), [items, text]);
  const [selected, setSelected] = useState(0);
  useEffect(() => setSelected(0), [shown]);

  const listRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    listRef.current?.children[selected]?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  const run = (item: PaletteItem) => {
    switch (item.action) {
      case 'navigate':
        return props.onNavigate(item.labelId ?? 'INBOX');
      case 'agent':
        return props.onAgent();
      case 'newAgentChat':
        return props.onNewAgentChat();
      case 'agentChat':
        return item.chatId === undefined ? undefined : props.onAgentChat(item.chatId);
      case 'search':
        return props.onSearch();
      case 'settings':
        return props.onSettings();
      case 'compose':
        return props.onCompose();
      case 'toggleTheme':
        return props.onToggleTheme();
      case 'checkUpdate':
        return props.onCheckUpdate?.();
      case 'reply':
        return props.onReply?.();
      case 'forward':
        return props.onForward?.();
    }
  };
  const runIndex = (index: number) => {
    const item = shown[index];
    if (item) run(item);
  };

  return (
    <ListOverlay
      label="Commands"
      glyph={<span>⌘</span>}
      placeholder="Type a command..."
      text={text}
      onTextChange={setText}
      rowCount={shown.length}
      selectedIndex={selected}
      onSelectIndex={setSelected}
      onRun={runIndex}
      onClose={props.onClose}
      tall
    >
      <div ref={listRef} role="listbox" aria-label="Commands" className="list-overlay-rows">
        {shown.map((item, index) => {
          const Glyph = glyphs[item.glyph];
          return (
            <div key={item.id} {...overlayRowProps(index, selected, setSelected, runIndex)}>
              <span className="palette-row-glyph">
                <Glyph size={18} strokeWidth={1.75} aria-hidden="true" />
              </span>
              <span className="palette-row-label">{item.label}</span>
              {item.shortcut && <Kbd>{item.shortcut}</Kbd>}
            </div>
          );
        })}
        {shown.length === 0 && <OverlayEmpty>No matching commands</OverlayEmpty>}
      </div>
    </ListOverlay>
  );
}

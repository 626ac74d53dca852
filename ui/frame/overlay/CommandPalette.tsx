// The command palette: every destination and action of the mail window, filtered by the typed
// text; a row runs its own call to the frame's commands, and the frame closes the palette there.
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
  SquareChevronRight,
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
import {
  filterPalette,
  paletteItems,
  type PaletteCommands,
  type PaletteGlyph,
} from './paletteItems';

export interface CommandPaletteProps extends PaletteCommands {
  agentChats?: AgentChat[];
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

  const runIndex = (index: number) => {
    shown[index]?.run(props);
  };

  return (
    <ListOverlay
      label="Commands"
      glyph={<SquareChevronRight size={20} strokeWidth={2} aria-hidden="true" />}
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

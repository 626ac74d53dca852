// The "/" menu: the formatting commands, filtered by the text typed after the slash.
import { Extension, type Editor, type Range } from '@tiptap/core';
import { PluginKey } from '@tiptap/pm/state';
import Suggestion from '@tiptap/suggestion';
import {
  Bold,
  Code,
  Heading1,
  Heading2,
  Heading3,
  Italic,
  List,
  ListOrdered,
  Minus,
  Quote,
  Strikethrough,
  Underline,
} from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { renderSuggestionPopup, type SuggestionListProps } from './suggestionPopup';
import { useListSelection } from './useListSelection';

export interface SlashCommandItem {
  title: string;
  description: string;
  icon: ReactNode;
  command: (editor: Editor, range: Range) => void;
}

type Chain = ReturnType<Editor['chain']>;
const item =
  (title: string, description: string, icon: ReactNode, act: (chain: Chain) => Chain) =>
  (): SlashCommandItem => ({
    title,
    description,
    icon,
    command: (editor, range) => void act(editor.chain().focus().deleteRange(range)).run(),
  });

const glyph = { size: 16 };
const slashCommandItems: readonly SlashCommandItem[] = [
  item('Heading 1', 'Large heading', <Heading1 {...glyph} />, (c) =>
    c.setNode('heading', { level: 1 }),
  ),
  item('Heading 2', 'Medium heading', <Heading2 {...glyph} />, (c) =>
    c.setNode('heading', { level: 2 }),
  ),
  item('Heading 3', 'Small heading', <Heading3 {...glyph} />, (c) =>
    c.setNode('heading', { level: 3 }),
  ),
  item('Bullet List', 'Unordered list', <List {...glyph} />, (c) => c.toggleBulletList()),
  item('Numbered List', 'Ordered list', <ListOrdered {...glyph} />, (c) => c.toggleOrderedList()),
  item('Code Block', 'Fenced code block', <Code {...glyph} />, (c) => c.toggleCodeBlock()),
  item('Blockquote', 'Quote block', <Quote {...glyph} />, (c) => c.toggleBlockquote()),
  item('Bold', 'Bold text', <Bold {...glyph} />, (c) => c.toggleBold()),
  item('Italic', 'Italic text', <Italic {...glyph} />, (c) => c.toggleItalic()),
  item('Underline', 'Underline text', <Underline {...glyph} />, (c) => c.toggleUnderline()),
  item('Strikethrough', 'Strikethrough text', <Strikethrough {...glyph} />, (c) =>
    c.toggleStrike(),
  ),
  item('Horizontal Rule', 'Divider line', <Minus {...glyph} />, (c) => c.setHorizontalRule()),
].map((make) => make());

function SlashCommandList({ items, command, ref }: SuggestionListProps<SlashCommandItem>) {
  const { selected, setSelected } = useListSelection(items, command, true, ref);
  const selectedRow = useRef<HTMLButtonElement | null>(null);
  useEffect(() => selectedRow.current?.scrollIntoView?.({ block: 'nearest' }), [selected]);
  return (
    <div role="listbox" aria-label="Commands" className="slash-command-list" style={listStyle}>
      {items.length === 0 ? (
        <div style={emptyStyle}>No results</div>
      ) : (
        items.map((entry, index) => (
          <button
            key={entry.title}
            type="button"
            role="option"
            aria-selected={index === selected}
            ref={index === selected ? selectedRow : undefined}
            style={{ ...rowStyle, background: index === selected ? 'var(--bg-hover)' : 'none' }}
            onMouseEnter={() => setSelected(index)}
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => command(entry)}
          >
            <span style={iconStyle}>{entry.icon}</span>
            <span>
              <span style={{ display: 'block', fontSize: 13, fontWeight: 500 }}>{entry.title}</span>
              <span style={{ display: 'block', fontSize: 11, color: 'var(--text-muted)' }}>
                {entry.description}
              </span>
            </span>
          </button>
        ))
      )}
    </div>
  );
}

const listStyle = {
  width: 220,
  maxHeight: 280,
  overflowY: 'auto',
  background: 'var(--bg)',
  border: '1px solid var(--border)',
  borderRadius: 8,
  boxShadow: '0 4px 16px rgba(0, 0, 0, 0.24)',
  padding: 4,
} as const;
const rowStyle = {
  display: 'flex',
  alignItems: 'center',
  gap: 8,
  width: '100%',
  padding: '6px 8px',
  border: 'none',
  borderRadius: 6,
  color: 'var(--text)',
  textAlign: 'left',
  cursor: 'pointer',
} as const;
const iconStyle = {
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'center',
  width: 28,
  height: 28,
  flex: 'none',
  background: 'var(--bg-subtle)',
  border: '1px solid var(--border)',
  borderRadius: 4,
  color: 'var(--text-secondary)',
} as const;
const emptyStyle = { padding: '6px 8px', fontSize: 13, color: 'var(--text-muted)' } as const;

const renderSlashCommandPopup = renderSuggestionPopup(SlashCommandList);

const slashKey = new PluginKey('slash-command');

export const SlashCommandExtension = Extension.create({
  name: 'slash-command',
  addProseMirrorPlugins() {
    return [
      Suggestion<SlashCommandItem, SlashCommandItem>({
        editor: this.editor,
        pluginKey: slashKey,
        char: '/',
        // Only where a block starts with the slash: "a/b" or "see /x" in running text stays text.
        allow: ({ state, range }) => {
          const $from = state.doc.resolve(range.from);
          const block = $from.parent;
          return (
            ($from.depth === 1 || block.type.name === 'paragraph') &&
            block.textContent.startsWith('/')
          );
        },
        items: ({ query }) =>
          slashCommandItems.filter((entry) =>
            entry.title.toLowerCase().includes(query.toLowerCase()),
          ),
        command: ({ editor, range, props }) => props.command(editor, range),
        render: renderSlashCommandPopup,
      }),
    ];
  },
});

// The "@" menu: recent contacts, inserted as the name linked to the address. Plain linked text
// rather than a node of its own, so the mail carries an ordinary mailto: link.
import { Extension } from '@tiptap/core';
import { PluginKey } from '@tiptap/pm/state';
import Suggestion from '@tiptap/suggestion';
import { useEffect, useRef } from 'react';
import { loadContacts } from '../stores';
import { renderSuggestionPopup, type SuggestionListProps } from './suggestionPopup';
import { useListSelection } from './useListSelection';

export interface MentionItem {
  name: string;
  email: string;
}

const maxMentions = 8;

function mentionItems(query: string): MentionItem[] {
  const needle = query.toLowerCase();
  return loadContacts()
    .filter((c) => c.email.includes(needle) || c.name.toLowerCase().includes(needle))
    .slice(0, maxMentions)
    .map(({ name, email }) => ({ name, email }));
}

function MentionList({ items, command, ref }: SuggestionListProps<MentionItem>) {
  const { selected, setSelected } = useListSelection(items, command, false, ref);
  const selectedRow = useRef<HTMLButtonElement | null>(null);
  useEffect(() => selectedRow.current?.scrollIntoView?.({ block: 'nearest' }), [selected]);
  return (
    <div role="listbox" aria-label="Contacts" className="mention-list" style={listStyle}>
      {items.length === 0 ? (
        <div style={emptyStyle}>No contacts found</div>
      ) : (
        items.map((contact, index) => {
          const active = index === selected;
          return (
            <button
              key={contact.email}
              type="button"
              role="option"
              aria-selected={active}
              ref={active ? selectedRow : undefined}
              style={{
                ...rowStyle,
                background: active ? 'var(--text)' : 'none',
                color: active ? 'var(--bg)' : 'var(--text)',
              }}
              onMouseEnter={() => setSelected(index)}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => command(contact)}
            >
              <span style={{ display: 'block', fontSize: 13, fontWeight: 500 }}>
                {contact.name || contact.email}
              </span>
              {contact.name && (
                <span
                  style={{
                    display: 'block',
                    fontSize: 11,
                    color: active ? 'var(--bg-subtle)' : 'var(--text-muted)',
                  }}
                >
                  {contact.email}
                </span>
              )}
            </button>
          );
        })
      )}
    </div>
  );
}

const listStyle = {
  width: 260,
  maxHeight: 240,
  overflowY: 'auto',
  background: 'var(--bg)',
  border: '1px solid var(--border)',
  borderRadius: 8,
  boxShadow: '0 8px 24px rgba(0, 0, 0, 0.2)',
  padding: 6,
} as const;
const rowStyle = {
  display: 'block',
  width: '100%',
  padding: '8px 12px',
  border: 'none',
  borderRadius: 6,
  textAlign: 'left',
  cursor: 'pointer',
  transition: 'background 0.08s, color 0.08s',
} as const;
const emptyStyle = { padding: '8px 12px', fontSize: 13, color: 'var(--text-muted)' } as const;

const renderMentionPopup = renderSuggestionPopup(MentionList);

const mentionKey = new PluginKey('mention-command');

export const MentionExtension = Extension.create({
  name: 'mention-command',
  addProseMirrorPlugins() {
    return [
      Suggestion<MentionItem, MentionItem>({
        editor: this.editor,
        pluginKey: mentionKey,
        char: '@',
        items: ({ query }) => mentionItems(query),
        command: ({ editor, range, props }) =>
          void editor
            .chain()
            .focus()
            .deleteRange(range)
            .insertContent([
              {
                type: 'text',
                text: props.name || props.email,
                marks: [{ type: 'link', attrs: { href: `mailto:${props.email}` } }],
              },
              { type: 'text', text: ' ' },
            ])
            .run(),
        render: renderMentionPopup,
      }),
    ];
  },
});

// The fixed formatting row above the editable area, with its own link input. It is one Tab stop,
// after the text (the text comes first in the page's order, so a Tab from the field above lands in
// the text, and letters typed then are not lost on a button); the arrows move along its buttons.
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import { Code, Link } from 'lucide-react';
import { useState, type FocusEvent, type KeyboardEvent, type ReactNode } from 'react';
import { trimWs } from '../model/text';

export interface ToolbarButtonProps {
  title: string;
  active: boolean;
  onClick: () => void;
  // -1 for a button of the toolbar that does not hold its Tab stop.
  tabIndex?: number;
  children: ReactNode;
}

export function ToolbarButton({ title, active, onClick, tabIndex, children }: ToolbarButtonProps) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={active}
      tabIndex={tabIndex}
      className="editor-toolbar-button"
      style={{
        width: 28,
        height: 28,
        display: 'flex',
        alignItems: 'center',
        justifyContent: 'center',
        border: 'none',
        borderRadius: 4,
        cursor: 'pointer',
        background: active ? 'var(--bg-active)' : 'transparent',
        color: active ? 'var(--text)' : 'var(--text-secondary)',
        transition: 'color 0.1s, background 0.1s',
      }}
      onMouseDown={(event) => event.preventDefault()}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export const toolbarSeparator = (
  <span
    aria-hidden="true"
    style={{ width: 1, height: 16, margin: '0 2px', background: 'var(--border)' }}
  />
);

// The link written in a link input: schemes other than http(s) and mailto: get https:// so a
// bare "example.com/x" opens as a web page; an empty text removes the link.
function linkHref(text: string): string | null {
  const href = trimWs(text);
  if (href === '') return null;
  return /^https?:\/\//i.test(href) || href.startsWith('mailto:') ? href : `https://${href}`;
}

export function applyToolbarLink(editor: Editor, text: string): void {
  const href = linkHref(text);
  const chain = editor.chain().focus().extendMarkRange('link');
  void (href === null ? chain.unsetLink() : chain.setLink({ href })).run();
}

export interface ToolbarLinkInputProps {
  value: string;
  onChange: (value: string) => void;
  onApply: () => void;
  onCancel: () => void;
}

function ToolbarLinkInput({ value, onChange, onApply, onCancel }: ToolbarLinkInputProps) {
  return (
    <span style={{ display: 'flex', alignItems: 'center', gap: 4, marginLeft: 4 }}>
      <input
        autoFocus
        aria-label="Link"
        placeholder="Paste link..."
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        value={value}
        style={{ width: 160, height: 24, fontSize: 11 }}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            onApply();
          } else if (event.key === 'Escape') {
            event.preventDefault();
            onCancel();
          }
        }}
      />
      <button type="button" style={{ color: 'var(--accent)' }} onClick={onApply}>
        Apply
      </button>
      <button type="button" onClick={onCancel}>
        Cancel
      </button>
    </span>
  );
}

// The toolbar's link input: opened by its button and by Ctrl/⌘+K in the editor, filled with the
// link at the selection.
export interface ToolbarLink {
  open: boolean;
  text: string;
  setText: (text: string) => void;
  start: () => void;
  close: () => void;
}

export function useToolbarLink(editor: Editor | null): ToolbarLink {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState('');
  return {
    open,
    text,
    setText,
    start: () => {
      setText(String(editor?.getAttributes('link').href ?? ''));
      setOpen(true);
    },
    close: () => {
      setOpen(false);
      setText('');
    },
  };
}

const markButtons = [
  { mark: 'bold', title: 'Bold (Ctrl+B)', face: <b>B</b>, toggle: 'toggleBold' },
  { mark: 'italic', title: 'Italic (Ctrl+I)', face: <i>I</i>, toggle: 'toggleItalic' },
  { mark: 'underline', title: 'Underline (Ctrl+U)', face: <u>U</u>, toggle: 'toggleUnderline' },
  { mark: 'strike', title: 'Strikethrough', face: <s>S</s>, toggle: 'toggleStrike' },
] as const;

const buttonCount = markButtons.length + 2;

// Where an arrow key moves the focus from button `index`, or null for a key the toolbar leaves.
function stepFor(key: string, index: number): number | null {
  if (key === 'ArrowRight') return (index + 1) % buttonCount;
  if (key === 'ArrowLeft') return (index + buttonCount - 1) % buttonCount;
  if (key === 'Home') return 0;
  if (key === 'End') return buttonCount - 1;
  return null;
}

const toolbarButtons = (toolbar: HTMLElement) =>
  Array.from(toolbar.querySelectorAll<HTMLButtonElement>(':scope > .editor-toolbar-button'));

// The toolbar button an event came from, by its index, or -1 (the link input, say).
const buttonIndex = (buttons: readonly HTMLButtonElement[], target: EventTarget) =>
  buttons.findIndex((button) => button === target);

export function EditorToolbar({ editor, link }: { editor: Editor; link: ToolbarLink }) {
  // The button that holds the toolbar's one Tab stop: the one last focused.
  const [stop, setStop] = useState(0);
  const tabIndexOf = (index: number) => (index === stop ? 0 : -1);
  const onFocus = (event: FocusEvent<HTMLDivElement>) => {
    const index = buttonIndex(toolbarButtons(event.currentTarget), event.target);
    if (index !== -1) setStop(index);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const buttons = toolbarButtons(event.currentTarget);
    const index = buttonIndex(buttons, event.target);
    const next = index === -1 ? null : stepFor(event.key, index);
    if (next === null) return;
    event.preventDefault();
    buttons[next]?.focus();
  };
  const active = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      bold: e.isActive('bold'),
      italic: e.isActive('italic'),
      underline: e.isActive('underline'),
      strike: e.isActive('strike'),
      code: e.isActive('code'),
      link: e.isActive('link'),
    }),
  });

  return (
    <div
      className="editor-toolbar"
      role="toolbar"
      aria-label="Formatting"
      aria-orientation="horizontal"
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 1,
        padding: '3px 4px',
        borderBottom: '1px solid var(--border)',
        // Drawn above the text, which comes before it in the page's order.
        order: -1,
      }}
      onFocus={onFocus}
      onKeyDown={onKeyDown}
    >
      {markButtons.map(({ mark, title, face, toggle }, index) => (
        <ToolbarButton
          key={mark}
          title={title}
          active={active[mark]}
          tabIndex={tabIndexOf(index)}
          onClick={() => void editor.chain().focus()[toggle]().run()}
        >
          {face}
        </ToolbarButton>
      ))}
      {toolbarSeparator}
      <ToolbarButton
        title="Inline code (Ctrl+E)"
        active={active.code}
        tabIndex={tabIndexOf(markButtons.length)}
        onClick={() => void editor.chain().focus().toggleCode().run()}
      >
        <Code size={14} />
      </ToolbarButton>
      <ToolbarButton
        title="Link (Ctrl+K)"
        active={active.link}
        tabIndex={tabIndexOf(markButtons.length + 1)}
        onClick={link.start}
      >
        <Link size={14} />
      </ToolbarButton>
      {link.open && (
        <ToolbarLinkInput
          value={link.text}
          onChange={link.setText}
          onApply={() => {
            applyToolbarLink(editor, link.text);
            link.close();
          }}
          onCancel={() => {
            link.close();
            editor.commands.focus();
          }}
        />
      )}
    </div>
  );
}

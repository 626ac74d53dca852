// The fixed formatting row above the editable area, with its own link input.
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import { Code, Link } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { trimWs } from '../model/text';

export interface ToolbarButtonProps {
  title: string;
  active: boolean;
  onClick: () => void;
  children: ReactNode;
}

export function ToolbarButton({ title, active, onClick, children }: ToolbarButtonProps) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      aria-pressed={active}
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
  { mark: 'bold', title: 'Bold (Cmd+B)', face: <b>B</b>, toggle: 'toggleBold' },
  { mark: 'italic', title: 'Italic (Cmd+I)', face: <i>I</i>, toggle: 'toggleItalic' },
  { mark: 'underline', title: 'Underline (Cmd+U)', face: <u>U</u>, toggle: 'toggleUnderline' },
  { mark: 'strike', title: 'Strikethrough', face: <s>S</s>, toggle: 'toggleStrike' },
] as const;

export function EditorToolbar({ editor, link }: { editor: Editor; link: ToolbarLink }) {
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
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: 1,
        padding: '3px 4px',
        borderBottom: '1px solid var(--border)',
      }}
    >
      {markButtons.map(({ mark, title, face, toggle }) => (
        <ToolbarButton
          key={mark}
          title={title}
          active={active[mark]}
          onClick={() => void editor.chain().focus()[toggle]().run()}
        >
          {face}
        </ToolbarButton>
      ))}
      {toolbarSeparator}
      <ToolbarButton
        title="Inline code (Cmd+E)"
        active={active.code}
        onClick={() => void editor.chain().focus().toggleCode().run()}
      >
        <Code size={14} />
      </ToolbarButton>
      <ToolbarButton title="Link (Cmd+K)" active={active.link} onClick={link.start}>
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

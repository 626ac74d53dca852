// The floating menu over selected text: marks, and a link mode that edits the selection's link.
import type { VirtualElement } from '@floating-ui/dom';
import type { Editor } from '@tiptap/core';
import { useEditorState } from '@tiptap/react';
import { BubbleMenu } from '@tiptap/react/menus';
import { ArrowLeft, Check, Code, Link, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { applyToolbarLink, toolbarSeparator, ToolbarButton } from './EditorToolbar';

// Over a selection of several lines the menu sits at the first line, not the middle of the block.
function bubbleMenuAnchor(): VirtualElement | null {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  const lines = range.getClientRects();
  if (lines.length === 0) return null;
  const box = range.getBoundingClientRect();
  const first = lines[0];
  const rect = box.height > first.height * 1.5 ? first : box;
  return { getBoundingClientRect: () => rect, getClientRects: () => [rect] };
}

const marks = [
  { mark: 'bold', title: 'Bold (Ctrl+B)', face: <b>B</b>, toggle: 'toggleBold' },
  { mark: 'italic', title: 'Italic (Ctrl+I)', face: <i>I</i>, toggle: 'toggleItalic' },
  { mark: 'strike', title: 'Strikethrough', face: <s>S</s>, toggle: 'toggleStrike' },
  { mark: 'code', title: 'Inline code (Ctrl+E)', face: <Code size={14} />, toggle: 'toggleCode' },
] as const;

export function EditorBubbleMenu({ editor }: { editor: Editor }) {
  const active = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      bold: e.isActive('bold'),
      italic: e.isActive('italic'),
      strike: e.isActive('strike'),
      code: e.isActive('code'),
      link: e.isActive('link'),
    }),
  });
  const [linkMode, setLinkMode] = useState(false);
  const [linkText, setLinkText] = useState('');
  const linkModeRef = useRef(linkMode);
  linkModeRef.current = linkMode;
  const input = useRef<HTMLInputElement | null>(null);
  useEffect(() => {
    if (!linkMode) return;
    const frame = requestAnimationFrame(() => input.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, [linkMode]);

  const close = () => {
    setLinkMode(false);
    setLinkText('');
  };
  const apply = () => {
    applyToolbarLink(editor, linkText);
    close();
    // A collapsed selection hides the menu, so the link just made is visible at once.
    editor.commands.setTextSelection(editor.state.selection.to);
  };
  const cancel = () => {
    close();
    editor.commands.focus();
  };

  return (
    <BubbleMenu
      editor={editor}
      updateDelay={0}
      getReferencedVirtualElement={bubbleMenuAnchor}
      shouldShow={({ editor: e, state }) =>
        linkModeRef.current || (!state.selection.empty && !e.isActive('codeBlock'))
      }
    >
      <div
        className="editor-bubble-menu"
        style={{
          display: 'flex',
          alignItems: 'center',
          gap: 1,
          height: 34,
          boxSizing: 'border-box',
          padding: '3px 4px',
          background: 'var(--bg)',
          border: '1px solid var(--border)',
          borderRadius: 6,
          boxShadow: '0 4px 12px rgba(0, 0, 0, 0.2)',
        }}
        onMouseDown={(event) => {
          if (!(event.target instanceof HTMLInputElement)) event.preventDefault();
        }}
      >
        {linkMode ? (
          <>
            <input
              ref={input}
              aria-label="Link address"
              placeholder="Paste or type a link..."
              autoCapitalize="off"
              autoCorrect="off"
              spellCheck={false}
              value={linkText}
              style={{
                width: 200,
                height: 28,
                fontSize: 12,
                background: 'transparent',
                border: 'none',
                color: 'var(--text)',
              }}
              onChange={(event) => setLinkText(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter') {
                  event.preventDefault();
                  apply();
                } else if (event.key === 'Escape') {
                  event.preventDefault();
                  cancel();
                }
              }}
            />
            <ToolbarButton title="Apply" active={false} onClick={apply}>
              <Check size={14} color="var(--accent)" />
            </ToolbarButton>
            {active.link && (
              <ToolbarButton
                title="Remove link"
                active={false}
                onClick={() => {
                  editor.chain().focus().extendMarkRange('link').unsetLink().run();
                  close();
                }}
              >
                <X size={14} color="var(--danger)" />
              </ToolbarButton>
            )}
            <ToolbarButton title="Cancel" active={false} onClick={cancel}>
              <ArrowLeft size={14} color="var(--text-muted)" />
            </ToolbarButton>
          </>
        ) : (
          <>
            {marks.map(({ mark, title, face, toggle }) => (
              <ToolbarButton
                key={mark}
                title={title}
                active={active[mark]}
                onClick={() => void editor.chain()[toggle]().run()}
              >
                {face}
              </ToolbarButton>
            ))}
            {toolbarSeparator}
            <ToolbarButton
              title="Link (Ctrl+K)"
              active={active.link}
              onClick={() => {
                setLinkText(String(editor.getAttributes('link').href ?? ''));
                setLinkMode(true);
              }}
            >
              <Link size={14} />
            </ToolbarButton>
          </>
        )}
      </div>
    </BubbleMenu>
  );
}

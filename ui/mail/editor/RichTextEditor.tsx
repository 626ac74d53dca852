// The editor mail is written in: the composer's body, and the reader's inline reply and forward.
// Its owner reads the result through the handle, as HTML (the mail's HTML part) and the plain
// text that part says (the mail's text part).
import type { Editor } from '@tiptap/core';
import { EditorContent, useEditor } from '@tiptap/react';
import StarterKit from '@tiptap/starter-kit';
import { Placeholder } from '@tiptap/extensions';
import { useImperativeHandle, useRef, useState, type Ref } from 'react';
import { bindingOf, metaHeld } from '../../shell/keys';
import { composerKeys } from '../../shell/keymaps';
import { htmlToText } from '../model/htmlToText';
import { dropStrandedLinkMark } from './dropStrandedLinkMark';
import { EditorBubbleMenu } from './EditorBubbleMenu';
import { EditorToolbar, useToolbarLink } from './EditorToolbar';
import { editorStyles } from './editorStyles';
import { linkSelectionOnPaste } from './editorPastePolicy';
import { MentionExtension } from './mention';
import { SlashCommandExtension } from './slashCommand';

export interface RichTextEditorHandle {
  getHTML: () => string;
  getText: () => string;
  isEmpty: () => boolean;
  clear: () => void;
  editor: Editor | null;
}

export interface RichTextEditorProps {
  placeholder?: string;
  initialContent?: string;
  autoFocus?: boolean;
  onContentChange?: (nonEmpty: boolean) => void;
  onEscape?: () => void;
  onSend?: () => void;
  minHeight?: number;
  // The editable area's accessible name.
  label?: string;
  ref?: Ref<RichTextEditorHandle>;
}

function extensionsFor(placeholder: () => string) {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      link: {
        openOnClick: false,
        autolink: false,
        linkOnPaste: true,
        defaultProtocol: 'http',
        HTMLAttributes: { target: '_blank', rel: 'noopener noreferrer nofollow' },
      },
    }),
    Placeholder.configure({
      placeholder: ({ node }) => (node.type.name === 'heading' ? 'Heading' : placeholder()),
    }),
    SlashCommandExtension,
    MentionExtension,
    dropStrandedLinkMark,
  ];
}

export function RichTextEditor({
  placeholder = 'Write your message...',
  initialContent = '',
  autoFocus = false,
  onContentChange,
  onEscape,
  onSend,
  minHeight = 120,
  label = 'Message',
  ref,
}: RichTextEditorProps) {
  // The owner's callbacks change on every render; the editor reads the latest through refs.
  const hooks = useRef({ onContentChange, onEscape, onSend, placeholder, openLink: () => {} });
  hooks.current = { ...hooks.current, onContentChange, onEscape, onSend, placeholder };
  // Built once: a new extension list would make the toolkit rebuild the editor.
  const [extensions] = useState(() => extensionsFor(() => hooks.current.placeholder));

  const editor = useEditor({
    extensions,
    content: initialContent,
    autofocus: autoFocus ? 'end' : false,
    editorProps: {
      attributes: {
        role: 'textbox',
        'aria-multiline': 'true',
        'aria-label': label,
        style: `min-height: ${minHeight}px; outline: none; padding: 10px 12px;`,
      },
      // Before every menu and binding: Escape and the send key belong to the owner, even while a
      // suggestion list is open, and never insert anything. Ctrl/⌘+K opens the toolbar's link
      // input, as its "Link (Ctrl+K)" button says (the palette's key stays outside the editor).
      handleKeyDown: (_view, event) => {
        if (/^k$/i.test(event.key) && metaHeld(event)) {
          hooks.current.openLink();
          return true;
        }
        const key = bindingOf(composerKeys, event);
        if (key === undefined) return false;
        const owner = { discard: hooks.current.onEscape, send: hooks.current.onSend };
        owner[key]?.();
        return true;
      },
      handlePaste: (_view, event) =>
        editorRef.current ? linkSelectionOnPaste(editorRef.current, event) : false,
    },
    // Also at creation: a stored draft with only a body is content the owner must know about.
    onCreate: ({ editor: e }) => hooks.current.onContentChange?.(!e.isEmpty),
    onUpdate: ({ editor: e }) => hooks.current.onContentChange?.(!e.isEmpty),
  });
  const editorRef = useRef<Editor | null>(null);
  editorRef.current = editor;
  const link = useToolbarLink(editor);
  hooks.current.openLink = link.start;

  useImperativeHandle(
    ref,
    () => ({
      getHTML: () => editor?.getHTML() ?? '',
      getText: () => (editor ? htmlToText(editor.getHTML()) : ''),
      isEmpty: () => editor?.isEmpty ?? true,
      clear: () => void editor?.commands.clearContent(true),
      editor,
    }),
    [editor],
  );

  if (!editor) return null;
  return (
    <div className="rich-text-editor-root">
      <style>{editorStyles}</style>
      <div
        style={{
          background: 'var(--bg)',
          border: '1px solid var(--border)',
          borderRadius: 6,
          overflow: 'hidden',
          display: 'flex',
          flexDirection: 'column',
        }}
      >
        <div
          style={{ cursor: 'text' }}
          onClick={() => {
            if (!editor.isFocused) editor.commands.focus();
          }}
        >
          <EditorBubbleMenu editor={editor} />
          <EditorContent editor={editor} />
        </div>
        <EditorToolbar editor={editor} link={link} />
      </div>
    </div>
  );
}

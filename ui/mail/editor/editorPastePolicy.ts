// A link pasted over selected text links that text instead of replacing it.
import type { Editor } from '@tiptap/core';
import { trimWs } from '../model/text';

const linkLike = /^(https?:\/\/|mailto:)/i;

// True when the paste was taken (and its default prevented); the clipboard may be absent.
export function linkSelectionOnPaste(editor: Editor, event: ClipboardEvent): boolean {
  if (editor.state.selection.empty || !event.clipboardData) return false;
  const text = trimWs(event.clipboardData.getData('text/plain'));
  if (!linkLike.test(text)) return false;
  event.preventDefault();
  editor.chain().setLink({ href: text }).run();
  return true;
}

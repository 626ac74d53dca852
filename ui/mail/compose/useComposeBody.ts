// The composer's body as the editor reports it: whether it holds text, whether a Gmail draft's
// body was changed from what was opened, and whether a report is a real change of the body.
import { useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { RichTextEditorHandle } from '../editor/RichTextEditor';
import { bodyOf } from './composeFields';

export interface ComposeBody {
  // What the editor last reported: a change of either reports dirtiness again.
  nonEmpty: boolean;
  edited: boolean;
  editedNow: () => boolean;
  // Takes the editor's report; true when the body really changed, which restarts the save's wait.
  changed: (nonEmpty: boolean) => boolean;
}

export function useComposeBody(
  editorRef: RefObject<RichTextEditorHandle | null>,
  fromGmail: boolean,
): ComposeBody {
  const [nonEmpty, setNonEmpty] = useState(false);
  const [edited, setEdited] = useState(false);
  const seenHtml = useRef<string | null>(null);
  // A Gmail draft's body as the editor first reported it, at its creation.
  const loadedBody = useRef<string | null>(null);

  // A layout effect, as the editor attaches: its report at creation is not taken for a change.
  useLayoutEffect(() => {
    seenHtml.current = editorRef.current?.getHTML() ?? '';
  }, [editorRef]);

  const editedNow = () => {
    const editor = editorRef.current;
    if (!fromGmail || !editor || loadedBody.current === null) return false;
    return bodyOf(editor.getHTML()) !== loadedBody.current;
  };

  const changed = (reportedNonEmpty: boolean) => {
    const html = editorRef.current?.getHTML() ?? '';
    if (editorRef.current) loadedBody.current ??= bodyOf(html);
    setNonEmpty(reportedNonEmpty);
    setEdited(editedNow());
    // The editor also reports at creation; only a real change of the body restarts the wait.
    if (seenHtml.current === null || html === seenHtml.current) return false;
    seenHtml.current = html;
    return true;
  };

  return { nonEmpty, edited, editedNow, changed };
}

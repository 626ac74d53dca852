// The link mark stays stored at a cursor after its text is gone (a deleted linked paragraph) or the
// cursor moved away: typing would then continue a link the cursor no longer touches.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';

function strandedLinkFix(state: EditorState): Transaction | null {
  const { selection } = state;
  if (!selection.empty) return null;
  const link = state.schema.marks.link;
  const $cursor = selection.$from;
  const marks = state.storedMarks ?? $cursor.marks();
  if (!link || !link.isInSet(marks)) return null;
  const touchesLink =
    $cursor.parent.content.size > 0 &&
    [$cursor.nodeBefore, $cursor.nodeAfter].some((node) => node && link.isInSet(node.marks));
  if (touchesLink) return null;
  return state.tr.setStoredMarks(link.removeFromSet(marks));
}

export const dropStrandedLinkMark = Extension.create({
  name: 'dropStrandedLinkMark',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('dropStrandedLinkMark'),
        appendTransaction: (transactions, _old, state) =>
          transactions.some((tr) => tr.selectionSet || tr.docChanged || tr.storedMarksSet)
            ? strandedLinkFix(state)
            : null,
      }),
    ];
  },
});

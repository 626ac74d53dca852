// What the editor toolkit reads from a browser that jsdom lacks (it lays nothing out), and typing
// as the browser delivers it: text through the view's input hooks, keys as keydown events.
import { fireEvent } from '@testing-library/react';
import type { Editor } from '@tiptap/core';

const noRect = () => new DOMRect(0, 0, 0, 0);
const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;

export function installEditorDom(): void {
  Range.prototype.getClientRects ??= noRects;
  Range.prototype.getBoundingClientRect ??= noRect;
  document.elementFromPoint ??= () => null;
  // ProseMirror builds one without data for its own paste fallback.
  window.ClipboardEvent ??= class extends Event {
    clipboardData = null;
  } as unknown as typeof ClipboardEvent;
}

export function typeText(editor: Editor, text: string): void {
  const view = editor.view;
  for (const ch of text) {
    const { from, to } = view.state.selection;
    const insert = () => view.state.tr.insertText(ch, from, to);
    if (!view.someProp('handleTextInput', (f) => f(view, from, to, ch, insert)))
      view.dispatch(insert());
  }
}

export function pressKey(editor: Editor, key: string, modifiers: Partial<KeyboardEventInit> = {}) {
  return fireEvent.keyDown(editor.view.dom, { key, ...modifiers });
}

export function paste(editor: Editor, data: Record<string, string>): boolean {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.assign(event, {
    clipboardData: {
      getData: (type: string) => data[type] ?? '',
      types: Object.keys(data),
      files: [],
      items: [],
    },
  });
  editor.view.dom.dispatchEvent(event);
  return event.defaultPrevented;
}

// The floating list of a suggestion menu (slash commands, mentions): a React list mounted in a
// box on the document body, placed at the typed trigger and destroyed when the suggestion ends.
import { computePosition, flip, offset, type VirtualElement } from '@floating-ui/dom';
import { ReactRenderer } from '@tiptap/react';
import type {
  SuggestionKeyDownProps,
  SuggestionOptions,
  SuggestionProps,
} from '@tiptap/suggestion';
import type { ComponentType, Ref } from 'react';

export interface SuggestionListProps<I> {
  items: I[];
  command: (item: I) => void;
  ref?: Ref<SuggestionListHandle>;
}

export interface SuggestionListHandle {
  // True when the list took the key.
  onKeyDown: (event: KeyboardEvent) => boolean;
}

// Ctrl/⌘+Enter is the editor's send key and Shift+Enter its line break: only a bare Enter picks.
export const isBareEnter = (event: KeyboardEvent) =>
  event.key === 'Enter' && !event.ctrlKey && !event.metaKey && !event.altKey && !event.shiftKey;

function anchorOf(props: SuggestionProps): Element | VirtualElement {
  const rect = props.clientRect?.();
  if (rect) return { getBoundingClientRect: () => rect };
  return props.editor.view.dom.closest('.rich-text-editor-root') ?? document.body;
}

export function renderSuggestionPopup<I>(
  List: ComponentType<SuggestionListProps<I>>,
): NonNullable<SuggestionOptions<I>['render']> {
  return () => {
    let renderer: ReactRenderer<SuggestionListHandle, SuggestionListProps<I>> | null = null;
    let popup: HTMLElement | null = null;

    const place = (props: SuggestionProps<I>) => {
      const box = popup;
      if (box === null) return;
      void computePosition(anchorOf(props), box, {
        placement: 'bottom-start',
        middleware: [offset(4), flip({ fallbackPlacements: ['top-start'] })],
      }).then(({ x, y }) => {
        box.style.left = `${x}px`;
        box.style.top = `${y}px`;
      });
    };

    return {
      onStart: (props) => {
        renderer = new ReactRenderer(List, {
          props: { items: props.items, command: props.command },
          editor: props.editor,
        });
        popup = document.createElement('div');
        popup.className = 'suggestion-popup';
        Object.assign(popup.style, { position: 'absolute', left: '0', top: '0', zIndex: '1000' });
        popup.appendChild(renderer.element);
        document.body.appendChild(popup);
        place(props);
      },
      onUpdate: (props) => {
        renderer?.updateProps({ items: props.items, command: props.command });
        place(props);
      },
      onKeyDown: ({ event }: SuggestionKeyDownProps) => renderer?.ref?.onKeyDown(event) ?? false,
      onExit: () => {
        popup?.remove();
        renderer?.destroy();
        popup = null;
        renderer = null;
      },
    };
  };
}

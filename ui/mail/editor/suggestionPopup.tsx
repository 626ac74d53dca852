// The floating list of a suggestion menu (slash commands, mentions): a React list mounted in a
// box on the document body, placed at the typed trigger and destroyed when the suggestion ends.
import { autoUpdate, computePosition, flip, offset, type VirtualElement } from '@floating-ui/dom';
import { ReactRenderer } from '@tiptap/react';
import type {
  SuggestionKeyDownProps,
  SuggestionOptions,
  SuggestionProps,
} from '@tiptap/suggestion';
import type { ComponentType, Ref } from 'react';
import { bindingOf } from '../../shell/keys';
import { suggestionListKeys } from '../../shell/keymaps';

export interface SuggestionListProps<I> {
  items: I[];
  command: (item: I) => void;
  ref?: Ref<SuggestionListHandle>;
}

export interface SuggestionListHandle {
  // True when the list took the key.
  onKeyDown: (event: KeyboardEvent) => boolean;
}

// Only a bare Enter picks: Ctrl/⌘+Enter is the editor's send key and Shift+Enter its line break.
export const isBareEnter = (event: KeyboardEvent) =>
  bindingOf(suggestionListKeys, event) === 'pick' && !event.altKey && !event.shiftKey;

// At the typed trigger; where its place cannot be had, at the editor, else the page.
function anchorRect(props: SuggestionProps): DOMRect {
  const rect = props.clientRect?.();
  if (rect) return rect;
  const root = props.editor.view.dom.closest('.rich-text-editor-root') ?? document.body;
  return root.getBoundingClientRect();
}

export function renderSuggestionPopup<I>(
  List: ComponentType<SuggestionListProps<I>>,
): NonNullable<SuggestionOptions<I>['render']> {
  return () => {
    let renderer: ReactRenderer<SuggestionListHandle, SuggestionListProps<I>> | null = null;
    let popup: HTMLElement | null = null;
    let latest: SuggestionProps<I> | null = null;
    let stopPlacing: (() => void) | null = null;

    // Placed again whenever the list changes size (it renders after the box is added, and its
    // height decides whether it fits below) and when the page scrolls.
    const place = () => {
      const box = popup;
      const props = latest;
      if (box === null || props === null) return;
      const anchor: VirtualElement = {
        getBoundingClientRect: () => anchorRect(props),
        contextElement: props.editor.view.dom,
      };
      void computePosition(anchor, box, {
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
        latest = props;
        stopPlacing = autoUpdate(
          { getBoundingClientRect: () => anchorRect(props), contextElement: props.editor.view.dom },
          popup,
          place,
          { layoutShift: false },
        );
      },
      onUpdate: (props) => {
        latest = props;
        renderer?.updateProps({ items: props.items, command: props.command });
        place();
      },
      onKeyDown: ({ event }: SuggestionKeyDownProps) => renderer?.ref?.onKeyDown(event) ?? false,
      onExit: () => {
        stopPlacing?.();
        stopPlacing = null;
        latest = null;
        popup?.remove();
        renderer?.destroy();
        popup = null;
        renderer = null;
      },
    };
  };
}

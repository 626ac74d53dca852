// Where the keyboard goes around approval cards in one chat panel: a card that appears takes the
// focus while the user is at the chat and not writing, Shift+Tab from the message field reaches the
// waiting card, and an answered card hands the focus back to the message field (once the field
// takes it again: it is disabled while a message is being sent).
import { createContext, useContext, useMemo, type RefObject } from 'react';
import { isTypingTarget } from '../../shell/keys';

export interface ChatFocus {
  cardAppeared(card: HTMLElement): void;
  cardAnswered(): void;
  // Focuses the newest card waiting for an answer; false when none waits.
  focusWaitingCard(): boolean;
}

const noChatFocus: ChatFocus = {
  cardAppeared() {},
  cardAnswered() {},
  focusWaitingCard: () => false,
};

export const ChatFocusContext = createContext<ChatFocus>(noChatFocus);
export const useChatFocus = () => useContext(ChatFocusContext);

export interface ChatFocusRefs {
  panel: RefObject<HTMLElement | null>;
  field: RefObject<HTMLTextAreaElement | null>;
  // The message field gives the focus away only for a while: it takes it back when it can.
  fieldWantsFocus: RefObject<boolean>;
}

const nothingFocused = (active: Element | null) => active === null || active === document.body;

// The user is at this chat and writes nothing: the focus is on nothing, or on the chat's empty
// message field or one of its controls, but not in another field or an open menu.
function atChatUnwritten(refs: ChatFocusRefs, pageVariant: boolean): boolean {
  const active = document.activeElement;
  if (nothingFocused(active)) return pageVariant || refs.fieldWantsFocus.current === true;
  const panel = refs.panel.current;
  if (!active || !panel?.contains(active) || active.closest('[role=menu]')) return false;
  if (active === refs.field.current) return refs.field.current.value === '';
  return !isTypingTarget(active);
}

export function useChatFocusValue(refs: ChatFocusRefs, pageVariant: boolean): ChatFocus {
  return useMemo(
    () => ({
      cardAppeared(card) {
        if (atChatUnwritten(refs, pageVariant)) card.focus();
      },
      cardAnswered() {
        const field = refs.field.current;
        if (field && !field.disabled) field.focus();
        else refs.fieldWantsFocus.current = true;
      },
      focusWaitingCard() {
        const cards = refs.panel.current?.querySelectorAll<HTMLElement>('[data-waiting-card]');
        const newest = cards?.[cards.length - 1];
        newest?.focus();
        return newest !== undefined;
      },
    }),
    [refs, pageVariant],
  );
}

// The field takes the focus it asked for once it is enabled again, unless the user has put the
// focus somewhere meanwhile.
export function takeFocusBack(refs: ChatFocusRefs): void {
  if (!refs.fieldWantsFocus.current) return;
  refs.fieldWantsFocus.current = false;
  if (nothingFocused(document.activeElement)) refs.field.current?.focus();
}

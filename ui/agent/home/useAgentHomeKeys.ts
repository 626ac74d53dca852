// The home's keys: up and down through the attention items, and the item's actions.
import { useEffect, type RefObject } from 'react';
import { bindingOf, bindKeys, keyOwnedByFocus, useShortcuts } from '../../shell/keys';
import { agentHomeKeys } from '../../shell/keymaps';
import type { AttentionActionName, AttentionActions } from './useAttentionActions';

export function useAgentHomeKeys(
  keysOn: boolean,
  move: (step: number) => void,
  actionsRef: RefObject<AttentionActions>,
): void {
  const run = (name: AttentionActionName) => () => actionsRef.current[name]();
  useShortcuts(
    bindKeys(agentHomeKeys, {
      next: () => move(1),
      previous: () => move(-1),
      archive: run('archive'),
      trash: run('trash'),
      remind: run('remind'),
      dismiss: run('dismiss'),
      star: run('star'),
      reply: run('reply'),
      forward: run('forward'),
      open: run('open'),
      openByEnter: undefined,
      close: run('close'),
    }),
    keysOn,
  );
  // Enter on a focused button is the button's: it is not taken for "open the selected thread".
  useEffect(() => {
    if (!keysOn) return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (bindingOf(agentHomeKeys, event) !== 'openByEnter' || event.altKey) return;
      if (keyOwnedByFocus(event)) return;
      event.preventDefault();
      actionsRef.current.open();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [keysOn, actionsRef]);
}

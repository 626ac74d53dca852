// The keys of the frame and of the list, bound to the frame's actions (their keys and names are in
// the action table, ui/shell/mailActions.ts). A key acts on what the content area shows: the
// list's only while the list fills it, none while an overlay or a modal holds the keys.
import { bindKeys, useShortcuts } from '../shell/keys';
import { frameKeys, listKeys } from '../shell/keymaps';
import type { FrameActions } from './frameActions';
import { listShown, overlayOpen, type FrameState } from './frameState';

export function useMailKeys(actions: FrameActions, state: FrameState, anyModal: boolean): void {
  const { openSearch, openPalette } = actions.overlays;
  const keysFree = !overlayOpen(state) && !anyModal;
  useShortcuts(bindKeys(frameKeys, { search: openSearch, palette: openPalette }), keysFree);
  useShortcuts(bindKeys(listKeys, actions.listKeys), listShown(state) && keysFree);
}

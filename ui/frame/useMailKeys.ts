// What the frame's and the list's actions do (their keys and names are in the action table,
// ui/shell/mailActions.ts). A key acts on what the content area shows: the list's only while the
// list fills it, none while an overlay or a modal holds the keys.
import { bindKeys, useShortcuts } from '../shell/keys';
import { frameKeys, listKeys } from '../shell/keymaps';
import type { ViewKeyId } from '../shell/mailActions';
import type { FrameStore } from './frameStore';
import type { MailListActions } from './mail/useMailListActions';
import * as nav from './mailAppActions';
import type { FrameState } from './mailAppActions';

// Every action of the list, so the palette can run the same.
export type ListPerform = Record<ViewKeyId<'list'>, () => void>;

export function useMailKeys(
  frame: FrameStore,
  state: FrameState,
  list: MailListActions,
  anyModal: boolean,
) {
  const { apply } = frame;
  const overlayOpen = state.searchOpen || state.paletteOpen || state.remindOpen;
  const openPalette = () => apply((s) => ({ ...s, paletteOpen: true }));
  const openSearch = () => apply((s) => ({ ...s, searchOpen: true }));
  useShortcuts(
    bindKeys(frameKeys, { search: openSearch, palette: openPalette }),
    !overlayOpen && !anyModal,
  );

  // The mail list fills the content area (nothing covers it there).
  const listShown =
    state.view === 'mail' &&
    state.openThreadId === null &&
    !state.composerOpen &&
    !state.settingsOpen;
  const listPerform: ListPerform = {
    next: () => list.move(1),
    previous: () => list.move(-1),
    open: list.openSelected,
    close: list.closeReader,
    archive: list.archiveSelected,
    trash: list.trashSelected,
    star: list.starSelected,
    remind: list.remindSelected,
    reply: list.replySelected,
    forward: list.forwardSelected,
    compose: () => apply((s) => nav.openComposer(s)),
  };
  useShortcuts(bindKeys(listKeys, listPerform), listShown && !overlayOpen && !anyModal);

  return { overlayOpen, listShown, listPerform, openPalette, openSearch };
}

// What lies over the frame and takes the keys: search and the command palette, whose rows run the
// same actions as the keys (leaving a composer with content asks first).
import type { PaletteCommands } from '../overlay/paletteItems';
import { listShown, type FrameState } from '../frameState';
import type { SettingsState } from '../settingsStore';
import type { ComposerActions } from './composerActions';
import type { FrameStores } from './frameStores';
import type { ListKeyActions } from './listKeyActions';
import type { NavigationActions } from './navigationActions';

export type OverlayActions = ReturnType<typeof createOverlayActions>;

// Every command of the palette named, an optional one undefined where the frame has none for now.
type OptionalCommand = {
  [K in keyof PaletteCommands]-?: undefined extends PaletteCommands[K] ? K : never;
}[keyof PaletteCommands];
type EveryCommand = PaletteCommands & { [K in OptionalCommand]: PaletteCommands[K] };

interface OverlayParts {
  navigation: NavigationActions;
  composer: ComposerActions;
  listKeys: ListKeyActions;
}

export function createOverlayActions(
  { frame, mailbox, selection, updates }: FrameStores,
  { navigation, composer, listKeys }: OverlayParts,
) {
  const { apply } = frame;
  const openSearch = () => apply((s) => ({ ...s, searchOpen: true }));
  const closeOverlay = (key: keyof Pick<FrameState, 'searchOpen' | 'paletteOpen'>) => () =>
    apply((s) => ({ ...s, [key]: false }));

  // Each row closes the palette, then runs what it names. Reply and Forward act on the selected
  // row, so they are offered only while the list with that row is shown.
  const paletteCommands = (settings: SettingsState): EveryCommand => {
    const fromPalette = (run: () => void) => () => {
      apply((s) => ({ ...s, paletteOpen: false }));
      run();
    };
    const guarded = (run: () => void) => fromPalette(() => composer.guardDirtyComposer(run));
    const rowShown =
      listShown(frame.getState()) && mailbox.getState().threads[selection.get()] !== undefined;
    const { theme } = settings.settings;
    return {
      onNavigate: (labelId) => guarded(navigation.showLabel(labelId))(),
      onAgent: guarded(navigation.showAgent),
      onNewAgentChat: guarded(navigation.newChatPage),
      onAgentChat: (chatId) => guarded(navigation.showChat(chatId))(),
      onSearch: fromPalette(openSearch),
      onSettings: fromPalette(navigation.openSettings),
      onCompose: fromPalette(listKeys.compose),
      onToggleTheme: fromPalette(() =>
        settings.updateSetting('theme', theme === 'dark' ? 'light' : 'dark'),
      ),
      onReply: rowShown ? fromPalette(listKeys.reply) : undefined,
      onForward: rowShown ? fromPalette(listKeys.forward) : undefined,
      onCheckUpdate: fromPalette(updates.checkForUpdates),
    };
  };

  return {
    openSearch,
    openPalette: () => apply((s) => ({ ...s, paletteOpen: true })),
    closeSearch: closeOverlay('searchOpen'),
    closePalette: closeOverlay('paletteOpen'),
    paletteCommands,
  };
}

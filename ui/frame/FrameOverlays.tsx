// What lies over the frame: search, the command palette, the update dialog, the remind dialog and
// its toast, and the frame's dialogs. The palette's rows run the same actions as the keys.
import type { MutableRefObject } from 'react';
import type { Mailbox } from '../mail/mailbox/useMailbox';
import type { AgentChatState } from '../agent/chat/useAgentChat';
import { FrameDialogs, type FrameDialogActions } from './FrameDialogs';
import type { FrameStore } from './frameStore';
import type { ListSelection } from './mail/listSelection';
import { ReminderToast } from './mail/ReminderToast';
import type { MailListActions } from './mail/useMailListActions';
import * as nav from './mailAppActions';
import type { FrameState } from './mailAppActions';
import { CommandPalette } from './overlay/CommandPalette';
import type { PaletteCommands } from './overlay/paletteItems';
import { RemindDialog } from './overlay/RemindDialog';
import { SearchDialog } from './overlay/SearchDialog';
import type { SettingsState } from './settingsStore';
import { UpdateDialog } from './UpdateDialog';
import type { ComposerFlow } from './useComposerFlow';
import type { FrameNavigation } from './useFrameNavigation';
import type { ListPerform } from './useMailKeys';
import type { UpdateFlow } from './useUpdateFlow';

export interface FrameOverlaysProps {
  accountId: string;
  frame: FrameStore;
  state: FrameState;
  mailboxRef: MutableRefObject<Mailbox>;
  chat: AgentChatState;
  settings: SettingsState;
  updates: UpdateFlow;
  list: MailListActions;
  listPerform: ListPerform;
  listShown: boolean;
  selection: ListSelection;
  navigation: FrameNavigation;
  composer: ComposerFlow;
  dialogs: FrameDialogActions;
  openSearch: () => void;
}

// Each row closes the palette, then runs what it names; leaving a composer asks first.
function paletteCommands(props: FrameOverlaysProps): PaletteCommands {
  const { frame, mailboxRef, settings, updates, listPerform, navigation, composer } = props;
  const fromPalette = (run: () => void) => () => {
    frame.apply((s) => ({ ...s, paletteOpen: false }));
    run();
  };
  const guarded = (run: () => void) => fromPalette(() => composer.guardDirtyComposer(run));
  // Reply and Forward act on the selected row, so only while the list with that row is shown.
  const rowShown =
    props.listShown && mailboxRef.current.threads[props.selection.get()] !== undefined;
  const { theme } = settings.settings;
  return {
    onNavigate: (labelId) => guarded(navigation.showLabel(labelId))(),
    onAgent: guarded(navigation.showAgent),
    onNewAgentChat: guarded(navigation.newChatPage),
    onAgentChat: (chatId) => guarded(navigation.showChat(chatId))(),
    onSearch: fromPalette(props.openSearch),
    onSettings: fromPalette(() => frame.apply(nav.openSettings)),
    onCompose: fromPalette(listPerform.compose),
    onToggleTheme: fromPalette(() =>
      settings.updateSetting('theme', theme === 'dark' ? 'light' : 'dark'),
    ),
    onReply: rowShown ? fromPalette(listPerform.reply) : undefined,
    onForward: rowShown ? fromPalette(listPerform.forward) : undefined,
    onCheckUpdate: fromPalette(updates.checkForUpdates),
  };
}

export function FrameOverlays(props: FrameOverlaysProps) {
  const { frame, state, mailboxRef, updates, list } = props;
  const closeOverlay = (key: 'searchOpen' | 'paletteOpen') => () =>
    frame.apply((s) => ({ ...s, [key]: false }));
  return (
    <>
      {state.searchOpen && (
        <SearchDialog
          accountId={props.accountId}
          onSelect={(threadId) => {
            frame.apply((s) => ({ ...s, searchOpen: false, openThreadId: threadId }));
            mailboxRef.current.markAsRead(threadId);
          }}
          onClose={closeOverlay('searchOpen')}
        />
      )}
      {state.paletteOpen && (
        <CommandPalette
          agentChats={props.chat.chats}
          {...paletteCommands(props)}
          onClose={closeOverlay('paletteOpen')}
        />
      )}
      {updates.update && (
        <UpdateDialog
          {...updates.update}
          onInstall={updates.startUpdateInstall}
          onRecheck={updates.checkForUpdates}
          onClose={updates.closeUpdate}
        />
      )}
      {state.remindOpen && (
        <RemindDialog onRemind={list.confirmRemind} onClose={list.closeRemind} />
      )}
      {list.toastText !== null && (
        <ReminderToast text={list.toastText} onDismiss={list.dismissToast} />
      )}
      <FrameDialogs state={state} dialogs={props.dialogs} composer={props.composer} />
    </>
  );
}

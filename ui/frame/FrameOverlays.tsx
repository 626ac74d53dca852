// What lies over the frame: search, the command palette, the update dialog, the remind dialog and
// its toast, and the frame's dialogs. The palette's rows run the same actions as the keys.
import type { AgentChatState } from '../agent/chat/useAgentChat';
import type { FrameActions } from './frameActions';
import { FrameDialogs } from './FrameDialogs';
import type { FrameState } from './frameState';
import { ReminderToast } from './mail/ReminderToast';
import { useReminderToastText } from './mail/reminderToastStore';
import { CommandPalette } from './overlay/CommandPalette';
import { RemindDialog } from './overlay/RemindDialog';
import { SearchDialog } from './overlay/SearchDialog';
import type { SettingsState } from './settingsStore';
import { UpdateDialog } from './UpdateDialog';
import { useUpdateState } from './updateFlow';

export interface FrameOverlaysProps {
  accountId: string;
  state: FrameState;
  chat: AgentChatState;
  settings: SettingsState;
  actions: FrameActions;
}

export function FrameOverlays({ accountId, state, chat, settings, actions }: FrameOverlaysProps) {
  const { overlays, threads, updates } = actions;
  const update = useUpdateState(updates);
  const toastText = useReminderToastText(actions.stores.toast);
  return (
    <>
      {state.searchOpen && (
        <SearchDialog
          accountId={accountId}
          onSelect={actions.navigation.showFoundThread}
          onClose={overlays.closeSearch}
        />
      )}
      {state.paletteOpen && (
        <CommandPalette
          agentChats={chat.chats}
          {...overlays.paletteCommands(settings)}
          onClose={overlays.closePalette}
        />
      )}
      {update && (
        <UpdateDialog
          {...update}
          onInstall={updates.startUpdateInstall}
          onRecheck={updates.checkForUpdates}
          onClose={updates.closeUpdate}
        />
      )}
      {state.remindOpen && (
        <RemindDialog onRemind={threads.confirmRemind} onClose={threads.closeRemind} />
      )}
      {toastText !== null && (
        <ReminderToast text={toastText} onDismiss={actions.stores.toast.dismiss} />
      )}
      <FrameDialogs state={state} actions={actions} />
    </>
  );
}

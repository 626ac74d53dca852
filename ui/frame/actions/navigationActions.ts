// Where the frame goes: a label's list, the agent home, a chat page, settings, and the workspace
// panel's tabs beside them (workspaceActions.ts). Each move leaves the composer clean (its guard
// asked before) and brings the focus where the next key is meant for.
import { toast } from 'sonner';
import { messageOf } from '../../shell/bridge';
import type { SettingsSection } from '../settings';
import * as moves from '../frameTransitions';
import type { ComposerActions } from './composerActions';
import type { FrameStores } from './frameStores';

export type NavigationActions = ReturnType<typeof createNavigationActions>;

export function createNavigationActions(
  { frame, mailbox, chat, selection }: FrameStores,
  composer: ComposerActions,
) {
  const { apply } = frame;
  const box = mailbox.operations;

  // The list takes the focus when it is chosen, and as the frame first shows it, so its keys and
  // Enter act on its rows rather than on the control that chose it.
  let listFocusWanted = true;
  const takeListFocus = () => {
    const wanted = listFocusWanted;
    listFocusWanted = false;
    return wanted;
  };

  const showLabel = (labelId: string) => () => {
    listFocusWanted = true;
    composer.setDirty(false);
    box.setActiveLabel(labelId);
    selection.set(0);
    apply(moves.showLabel);
  };
  const showAgent = () => {
    composer.setDirty(false);
    if (mailbox.getState().activeLabel !== 'INBOX') box.setActiveLabel('INBOX');
    selection.set(0);
    apply(moves.showAgent);
  };
  const showChat = (chatId: string) => () => {
    composer.setDirty(false);
    chat.actions.setActiveChatId(chatId);
    apply(moves.showChat);
  };
  const newChatPage = () => {
    chat.actions.createChat().then(
      () => {
        composer.setDirty(false);
        apply(moves.showNewChatPage);
      },
      (reason: unknown) => toast.error(`Could not create a chat: ${messageOf(reason)}`),
    );
  };
  // The agent home opened one of its threads in the reader.
  const showReviewedThread = (threadId: string) => {
    const index = mailbox.getState().threads.findIndex((row) => row.id === threadId);
    if (index !== -1) selection.set(index);
    apply((s) => moves.openReviewedThread(s, threadId));
    box.markAsRead(threadId);
  };
  // A thread chosen in search opens in the reader, read.
  const showFoundThread = (threadId: string) => {
    apply((s) => ({ ...s, searchOpen: false, openThreadId: threadId }));
    box.markAsRead(threadId);
  };

  return {
    takeListFocus,
    showLabel,
    showAgent,
    showChat,
    newChatPage,
    showReviewedThread,
    showFoundThread,
    compose: () => apply((s) => moves.openComposer(s)),
    openSettings: () => apply(moves.openSettings),
    closeSettings: () => apply(moves.closeSettings),
    showSettingsSection: (section: SettingsSection) =>
      apply((s) => ({ ...s, settingsSection: section })),
  };
}

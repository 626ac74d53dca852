// The frame's actions: plain functions over the stores of one mount (the frame's state, the
// mailbox, the chat, the list selection, the reminder toast, the update flow), each reading the
// stores' state when it runs. The frame makes them once per mount; its views and hooks take what
// they need from them.
import { useState } from 'react';
import type { MailboxStore } from '../mail/mailbox/useMailbox';
import type { AgentChatStore } from '../agent/chat/chatStore';
import { createComposerActions } from './actions/composerActions';
import { createDialogActions } from './actions/dialogActions';
import type { FrameStores } from './actions/frameStores';
import { createListKeyActions } from './actions/listKeyActions';
import { createNavigationActions } from './actions/navigationActions';
import { createOverlayActions } from './actions/overlayActions';
import { createThreadActions } from './actions/threadActions';
import { createWorkspaceActions } from './actions/workspaceActions';
import { createFrameStore } from './frameStore';
import { createListSelection } from './mail/listSelection';
import { createReminderToastStore } from './mail/reminderToastStore';
import { createUpdateFlow } from './updateFlow';

export type FrameActions = ReturnType<typeof createFrameActions>;

export function createFrameActions(stores: FrameStores) {
  const composer = createComposerActions(stores);
  const threads = createThreadActions(stores);
  const navigation = createNavigationActions(stores, composer);
  const listKeys = createListKeyActions(threads, navigation);
  return {
    stores,
    composer,
    threads,
    navigation,
    listKeys,
    workspace: createWorkspaceActions(stores),
    dialogs: createDialogActions(stores),
    overlays: createOverlayActions(stores, { navigation, composer, listKeys }),
    updates: stores.updates,
  };
}

// The frame's own stores are made here, beside the mailbox's and the chat's, once per mount. The
// frame is keyed by account, so the two it is given stay the same for the whole mount.
export function useFrameActions(mailbox: MailboxStore, chat: AgentChatStore): FrameActions {
  const [actions] = useState(() =>
    createFrameActions({
      frame: createFrameStore(),
      mailbox,
      chat,
      selection: createListSelection(),
      toast: createReminderToastStore(),
      updates: createUpdateFlow(),
    }),
  );
  return actions;
}

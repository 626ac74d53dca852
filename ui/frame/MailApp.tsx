// The whole window of one signed-in account. The root mounts it keyed by the account id, so every
// account gets a fresh frame with its own mailbox and chat stores. It makes the frame's actions
// over those stores once (frameActions.ts), lays out the views and hands each the actions it runs;
// the keys of the action table are bound in useMailKeys.ts.
import { useRef, useState } from 'react';
import { Toaster } from 'sonner';
import { useStore } from 'zustand';
import type { AccountEntry } from '../shell/accounts';
import { useFocusHome } from '../shell/focusHome';
import { useAnyModal, useInertWhileModal } from '../shell/modalGate';
import { LabelNamesProvider } from '../mail/labelNames';
import { useMailboxStore } from '../mail/mailbox/useMailbox';
import { useMailboxView } from '../mail/mailbox/useMailboxView';
import { ThreadMetadataProvider } from '../mail/ThreadMetadataProvider';
import { useChatState, useChatStore } from '../agent/chat/useAgentChat';
import { attachMailbox } from '../agent/storeFlows';
import { useFrameActions } from './frameActions';
import { FrameWorkspacePanel, type FrameChatProps } from './FrameChatPanel';
import { FrameContent } from './FrameContent';
import { FrameOverlays } from './FrameOverlays';
import { overlayOpen } from './frameState';
import { KeyringNotice } from './KeyringNotice';
import { SettingsNav } from './SettingsNav';
import { useSettings } from './settingsStore';
import { OpenSidebarButton } from './sidebar/OpenSidebarButton';
import { Sidebar } from './sidebar/Sidebar';
import { useChatTabTitles, useListFollows } from './useFrameFollows';
import { useMailKeys } from './useMailKeys';
import { WorkspaceLayout } from './workspace/WorkspaceLayout';
import { activeTab, layoutKindOf } from './workspaceTabs';

export interface MailAppProps {
  account: AccountEntry;
  accounts: AccountEntry[];
  onSwitchAccount: (accountId: string) => void;
  onAddAccount: () => void;
  // With the token failure when the mailbox found the account's authorisation gone.
  onLogout: (reason?: unknown) => void;
}

// Tells one mount of the frame from the next (a new account must get a new frame).
let mounts = 0;

export function MailApp({
  account,
  accounts,
  onSwitchAccount,
  onAddAccount,
  onLogout,
}: MailAppProps) {
  const [mount] = useState(() => ++mounts);
  const settings = useSettings();
  const mailboxStore = useMailboxStore(account.id, onLogout, (apply) =>
    attachMailbox(account.id, apply),
  );
  const chatStore = useChatStore(account.id);
  const actions = useFrameActions(mailboxStore, chatStore);
  const { navigation, workspace, dialogs, composer } = actions;
  const mailbox = useMailboxView(mailboxStore);
  const chat = useChatState(chatStore);
  const state = useStore(actions.stores.frame);
  const anyModal = useAnyModal();
  const mainRef = useRef<HTMLElement>(null);
  useInertWhileModal(mainRef);
  useListFollows(actions.threads, actions.stores.selection, state.openThreadId, mailbox);
  useChatTabTitles(workspace, chat.activeChat);
  useMailKeys(actions, state, anyModal);
  // Whatever held the focus may have gone with the view, panel or dialog that changed.
  useFocusHome(
    [
      state.view,
      state.openThreadId,
      state.settingsOpen,
      state.composerOpen,
      state.workspaceOpen,
      anyModal,
      mailbox.activeLabel,
    ].join('|'),
  );
  const { guardDirtyComposer } = composer;

  const showOpenButton = !state.workspaceOpen && !state.settingsOpen && state.view !== 'chat';
  const openButton = showOpenButton ? (
    <OpenSidebarButton onOpen={workspace.openWorkspace} />
  ) : undefined;
  const profile = mailbox.profile ?? {
    email: account.email,
    name: account.name,
    picture: account.picture,
  };
  const chatProps: FrameChatProps = { chat, state, actions };
  const contentArea = (
    <FrameContent
      {...chatProps}
      {...{ account, mailbox, profile, settings }}
      keysFree={!overlayOpen(state) && !anyModal}
      anyModal={anyModal}
      openButton={openButton}
      onLogout={onLogout}
    />
  );
  const panelShown = state.workspaceOpen && !state.settingsOpen && state.view !== 'chat';

  const sidebar = (
    <Sidebar
      labels={mailbox.labels}
      activeLabel={mailbox.activeLabel}
      activeAgent={state.view === 'agent'}
      activeChatId={state.view === 'chat' ? chat.activeChatId : null}
      agentChats={chat.chats}
      inboxCount={mailbox.inboxCount ?? undefined}
      profile={mailbox.profile}
      accounts={accounts}
      activeAccount={account}
      onSwitchAccount={onSwitchAccount}
      onAddAccount={onAddAccount}
      onLogout={onLogout}
      onSettings={navigation.openSettings}
      onSelectAgent={() => guardDirtyComposer(navigation.showAgent)}
      onSelectChat={(chatId) => guardDirtyComposer(navigation.showChat(chatId))}
      onNewChat={workspace.newChatInTab}
      onRenameChat={dialogs.openRenameChat}
      onDeleteChat={dialogs.deleteChat}
      onRenameLabel={dialogs.openRenameLabel}
      onDeleteLabel={dialogs.openDeleteLabel}
      onSelectLabel={(labelId) => guardDirtyComposer(navigation.showLabel(labelId))}
      onCompose={navigation.compose}
    />
  );

  return (
    <LabelNamesProvider labels={mailbox.labels}>
      <ThreadMetadataProvider threads={mailbox.knownThreads} getThread={mailbox.getThread}>
        <main ref={mainRef} aria-label="Mail" data-mount={mount} className="frame-row">
          {state.settingsOpen ? (
            <>
              <SettingsNav
                activeSection={state.settingsSection}
                onSelectSection={navigation.showSettingsSection}
                onBack={navigation.closeSettings}
              />
              {contentArea}
            </>
          ) : (
            <WorkspaceLayout
              sidebar={sidebar}
              content={contentArea}
              panel={panelShown ? <FrameWorkspacePanel {...chatProps} /> : null}
              expanded={state.workspaceExpanded}
              kind={layoutKindOf(activeTab(state))}
            />
          )}
        </main>
        {mailbox.keyringUnavailable && (
          <KeyringNotice onRetry={() => void mailbox.fetchThreads()} />
        )}
        <FrameOverlays accountId={account.id} {...{ state, chat, settings, actions }} />
        <Toaster position="bottom-center" />
      </ThreadMetadataProvider>
    </LabelNamesProvider>
  );
}

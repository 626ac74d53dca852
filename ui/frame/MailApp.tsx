// The whole window of one signed-in account. The root mounts it keyed by the account id, so every
// account gets a fresh frame with its own mailbox and chat state. It holds the navigation state
// (a store, frameStore.ts, around the pure functions in mailAppActions.ts) and lays out the views;
// what their actions do is in the hooks it hands them to (useMailKeys.ts for the keys of the
// action table, useMailListActions.ts, useFrameNavigation.ts, useComposerFlow.ts, FrameDialogs).
import { useRef, useState } from 'react';
import { Toaster } from 'sonner';
import type { AccountEntry } from '../shell/accounts';
import { useFocusHome } from '../shell/focusHome';
import { useAnyModal, useInertWhileModal } from '../shell/modalGate';
import { LabelNamesProvider } from '../mail/labelNames';
import { useMailbox } from '../mail/mailbox/useMailbox';
import { ThreadMetadataProvider } from '../mail/ThreadMetadataProvider';
import { useAgentChat, type AgentChatState } from '../agent/chat/useAgentChat';
import { attachMailbox } from '../agent/storeFlows';
import { FrameWorkspacePanel, type FrameChatProps } from './FrameChatPanel';
import { FrameContent } from './FrameContent';
import { frameDialogs } from './FrameDialogs';
import { FrameOverlays } from './FrameOverlays';
import { useFrameStore } from './frameStore';
import { KeyringNotice } from './KeyringNotice';
import { createListSelection } from './mail/listSelection';
import { useMailListActions } from './mail/useMailListActions';
import * as nav from './mailAppActions';
import { SettingsNav } from './SettingsNav';
import { useSettings } from './settingsStore';
import { OpenSidebarButton } from './sidebar/OpenSidebarButton';
import { Sidebar } from './sidebar/Sidebar';
import { useComposerFlow } from './useComposerFlow';
import { useFrameNavigation } from './useFrameNavigation';
import { useMailKeys } from './useMailKeys';
import { useUpdateFlow } from './useUpdateFlow';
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
  const mailbox = useMailbox(account.id, onLogout, (apply) => attachMailbox(account.id, apply));
  const chat = useAgentChat(account.id);
  const { frame, state } = useFrameStore();
  const { apply } = frame;
  const anyModal = useAnyModal();
  const mainRef = useRef<HTMLElement>(null);
  useInertWhileModal(mainRef);
  const updates = useUpdateFlow();
  const mailboxRef = useRef(mailbox);
  mailboxRef.current = mailbox;
  const chatRef = useRef<AgentChatState>(chat);
  chatRef.current = chat;
  const [selection] = useState(createListSelection);
  const list = useMailListActions({ mailbox, openThreadId: state.openThreadId, frame, selection });
  const composer = useComposerFlow(frame, mailboxRef);
  const navigation = useFrameNavigation({
    frame,
    mailboxRef,
    chatRef,
    selection,
    composerDirty: composer.dirty,
  });
  const dialogs = frameDialogs(frame, mailboxRef, chatRef);
  const keys = useMailKeys(frame, state, list, anyModal);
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
    <OpenSidebarButton onOpen={navigation.openWorkspace} />
  ) : undefined;
  const profile = mailbox.profile ?? {
    email: account.email,
    name: account.name,
    picture: account.picture,
  };
  const chatProps: FrameChatProps = {
    chat,
    state,
    navigation,
    dialogs,
    openPalette: keys.openPalette,
  };
  const contentArea = (
    <FrameContent
      {...chatProps}
      {...{ frame, account, mailbox, mailboxRef, profile, settings, list, selection, composer }}
      keysFree={!keys.overlayOpen && !anyModal}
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
      onSettings={() => apply(nav.openSettings)}
      onSelectAgent={() => guardDirtyComposer(navigation.showAgent)}
      onSelectChat={(chatId) => guardDirtyComposer(navigation.showChat(chatId))}
      onNewChat={navigation.newChatInTab}
      onRenameChat={dialogs.openRenameChat}
      onDeleteChat={dialogs.deleteChat}
      onRenameLabel={dialogs.openRenameLabel}
      onDeleteLabel={dialogs.openDeleteLabel}
      onSelectLabel={(labelId) => guardDirtyComposer(navigation.showLabel(labelId))}
      onCompose={() => apply((s) => nav.openComposer(s))}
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
                onSelectSection={(section) => apply((s) => ({ ...s, settingsSection: section }))}
                onBack={() => apply(nav.closeSettings)}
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
        <FrameOverlays
          accountId={account.id}
          {...{ frame, state, mailboxRef, chat, settings, updates, list, selection }}
          {...{ navigation, composer, dialogs }}
          listPerform={keys.listPerform}
          listShown={keys.listShown}
          openSearch={keys.openSearch}
        />
        <Toaster position="bottom-center" />
      </ThreadMetadataProvider>
    </LabelNamesProvider>
  );
}

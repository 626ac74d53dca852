// The whole window of one signed-in account. The root mounts it keyed by the account id, so every
// account gets a fresh frame with its own mailbox and chat state. It holds the navigation state
// (a store, frameStore.ts, around the pure functions in mailAppActions.ts) and wires every view's
// callbacks.
import { useCallback, useEffect, useRef, useState } from 'react';
import { Toaster, toast } from 'sonner';
import type { AccountEntry } from '../shell/accounts';
import { messageOf } from '../shell/bridge';
import { ShortcutRail } from '../shell/Kbd';
import { bindKeys, useShortcuts } from '../shell/keys';
import { frameKeys, listKeys, viewHints } from '../shell/keymaps';
import { useAnyModal, useInertWhileModal } from '../shell/modalGate';
import { ViewBoundary } from '../shell/ViewBoundary';
import { ComposeView } from '../mail/compose/ComposeView';
import { LabelNamesProvider, useLabelNames } from '../mail/labelNames';
import { useMailbox, type Mailbox } from '../mail/mailbox/useMailbox';
import { htmlToText } from '../mail/model/htmlToText';
import { clearComposeDraft, loadComposeDraft, type ComposeDraft } from '../mail/stores';
import { ThreadMetadataProvider } from '../mail/ThreadMetadataProvider';
import { ThreadReader } from '../mail/ThreadReader';
import { InlineBox } from '../mail/reply/InlineBox';
import type { OutgoingMessage } from '../mail/gmail/outgoing';
import { AgentChatPanel } from '../agent/chat/AgentChatPanel';
import { useAgentChat, type AgentChatState } from '../agent/chat/useAgentChat';
import { attachMailbox } from '../agent/storeFlows';
import { AgentHome } from '../agent/home/AgentHome';
import { ReviewPanel } from '../agent/home/ReviewPanel';
import type { AgentChat, ReviewPanelProps } from '../agent/types';
import { DeleteLabelDialog } from './dialogs/DeleteLabelDialog';
import { RenameChatDialog } from './dialogs/RenameChatDialog';
import { RenameLabelDialog } from './dialogs/RenameLabelDialog';
import { SaveDraftDialog } from './dialogs/SaveDraftDialog';
import { createListSelection } from './mail/listSelection';
import { KeyringNotice } from './KeyringNotice';
import { listTitle, MailListView } from './mail/MailListView';
import { ReminderToast } from './mail/ReminderToast';
import { useMailListActions } from './mail/useMailListActions';
import * as nav from './mailAppActions';
import type { DraftSource, FrameState } from './mailAppActions';
import { useFrameStore } from './frameStore';
import { CommandPalette } from './overlay/CommandPalette';
import { RemindDialog } from './overlay/RemindDialog';
import { SearchDialog } from './overlay/SearchDialog';
import { SettingsNav } from './SettingsNav';
import { SettingsPage } from './SettingsPage';
import { useSettings } from './settingsStore';
import { UpdateDialog } from './UpdateDialog';
import { useUpdateFlow } from './useUpdateFlow';
import { OpenSidebarButton } from './sidebar/OpenSidebarButton';
import { Sidebar } from './sidebar/Sidebar';
import { PanelPlaceholder } from './workspace/PanelPlaceholder';
import { WorkspaceLayout } from './workspace/WorkspaceLayout';
import { WorkspaceTabs } from './workspace/WorkspaceTabs';
import {
  activeTab,
  attentionTabId,
  layoutKindOf,
  removeWorkspaceTab,
  retitleChatTabs,
} from './workspaceTabs';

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

const sameDraft = (a: ComposeDraft | null, b: ComposeDraft) =>
  a !== null &&
  a.to === b.to &&
  a.subject === b.subject &&
  a.html === b.html &&
  a.cc === b.cc &&
  a.bcc === b.bcc;

const optional = (text: string) => (text === '' ? undefined : text);

// Saves the stored draft to Gmail: over the draft the composer was opened from when that still
// exists, else as a new one.
async function saveToGmail(
  mailbox: Mailbox,
  draft: ComposeDraft,
  source: DraftSource | null,
): Promise<string> {
  const message: OutgoingMessage = {
    to: draft.to,
    subject: draft.subject,
    html: draft.html,
    text: htmlToText(draft.html),
    cc: optional(draft.cc),
    bcc: optional(draft.bcc),
  };
  const existing = source ? (await mailbox.listDrafts()).get(source.messageId) : undefined;
  return existing ? mailbox.updateDraft(existing, message) : mailbox.saveDraft(message);
}

// The mail list of one label, titled with the label's name.
function LabelMailList(props: Omit<Parameters<typeof MailListView>[0], 'title'>) {
  const { formatLabelId } = useLabelNames();
  return <MailListView title={listTitle(props.labelId, formatLabelId)} {...props} />;
}

export function MailApp({
  account,
  accounts,
  onSwitchAccount,
  onAddAccount,
  onLogout,
}: MailAppProps) {
  const [mount] = useState(() => ++mounts);
  const { settings, updateSetting } = useSettings();
  const mailbox = useMailbox(account.id, onLogout, (apply) => attachMailbox(account.id, apply));
  const chat = useAgentChat(account.id);
  const { frame, state } = useFrameStore();
  const { apply } = frame;
  const anyModal = useAnyModal();
  const mainRef = useRef<HTMLElement>(null);
  useInertWhileModal(mainRef);
  const updates = useUpdateFlow();
  // The composer reports content on every change; the guard reads it without a re-render.
  const composerDirty = useRef(false);
  const flushDraftRef = useRef<(() => void) | null>(null);
  const mailboxRef = useRef(mailbox);
  mailboxRef.current = mailbox;
  const chatRef = useRef<AgentChatState>(chat);
  chatRef.current = chat;
  const [selection] = useState(createListSelection);
  const list = useMailListActions({
    mailbox,
    openThreadId: state.openThreadId,
    frame,
    selection,
  });

  // ---- navigation ---------------------------------------------------------------------------

  // The list takes the focus when it is chosen, and as the frame first shows it, so its keys and
  // Enter act on its rows rather than on the control that chose it.
  const listFocusWanted = useRef(true);
  const takeListFocus = () => {
    const wanted = listFocusWanted.current;
    listFocusWanted.current = false;
    return wanted;
  };

  const showLabel = (labelId: string) => () => {
    listFocusWanted.current = true;
    composerDirty.current = false;
    mailboxRef.current.setActiveLabel(labelId);
    selection.set(0);
    apply(nav.showLabel);
  };
  const showAgent = () => {
    composerDirty.current = false;
    if (mailboxRef.current.activeLabel !== 'INBOX') mailboxRef.current.setActiveLabel('INBOX');
    selection.set(0);
    apply(nav.showAgent);
  };
  const showChat = (chatId: string) => () => {
    composerDirty.current = false;
    chatRef.current.setActiveChatId(chatId);
    apply(nav.showChat);
  };
  const newChatPage = () => {
    chatRef.current.createChat().then(
      () => {
        composerDirty.current = false;
        apply(nav.showNewChatPage);
      },
      (reason: unknown) => toast.error(`Could not create a chat: ${messageOf(reason)}`),
    );
  };
  const closeComposer = () => {
    composerDirty.current = false;
    apply(nav.closeComposer);
  };

  // Leaving a composer with content asks first; the draft on disk is brought up to date before.
  const guardDirtyComposer = (action: () => void) => {
    flushDraftRef.current?.();
    if (nav.needsDraftPrompt(frame.getState(), composerDirty.current))
      apply((s) => ({ ...s, saveDraftPrompt: { pendingAction: action } }));
    else action();
  };

  const requestDiscard = () => {
    if (composerDirty.current) {
      flushDraftRef.current?.();
      apply((s) => ({ ...s, saveDraftPrompt: { pendingAction: closeComposer } }));
    } else {
      clearComposeDraft();
      closeComposer();
    }
  };

  const saveDraftAndContinue = async () => {
    const prompt = frame.getState().saveDraftPrompt;
    if (prompt === null || frame.getState().savingDraft) return;
    flushDraftRef.current?.();
    const draft = loadComposeDraft();
    if (draft === null) return;
    apply((s) => ({ ...s, savingDraft: true }));
    try {
      await saveToGmail(mailboxRef.current, draft, frame.getState().draftSource);
      // Text typed after the save began is a newer draft: it stays.
      if (sameDraft(loadComposeDraft(), draft)) clearComposeDraft();
    } catch (reason) {
      toast.error(`Could not save the draft: ${messageOf(reason)}`);
    }
    prompt.pendingAction();
    apply((s) => ({ ...s, saveDraftPrompt: null, savingDraft: false }));
  };

  const discardAndContinue = () => {
    const prompt = frame.getState().saveDraftPrompt;
    clearComposeDraft();
    prompt?.pendingAction();
    apply((s) => ({ ...s, saveDraftPrompt: null }));
  };

  const send = async (message: OutgoingMessage) => {
    const source = frame.getState().draftSource;
    await mailboxRef.current.sendMessage(message);
    clearComposeDraft();
    if (source) {
      // The message went out: the Gmail draft it came from must not stay behind.
      try {
        const draftId = (await mailboxRef.current.listDrafts()).get(source.messageId);
        if (draftId) await mailboxRef.current.deleteDraft(draftId);
      } catch (reason) {
        console.error('delete draft:', reason);
      }
    }
    closeComposer();
    void mailboxRef.current.fetchThreads();
  };

  // ---- rename and delete dialogs -----------------------------------------------------------

  // A continuation acts only while its dialog still shows the same target.
  function runDialog<T>(
    target: T,
    targetOf: (s: FrameState) => T | null,
    busy: 'renamingChat' | 'renamingLabel' | 'deletingLabel',
    clear: Partial<FrameState>,
    work: () => Promise<unknown>,
  ) {
    const current = (s: FrameState) => targetOf(s) === target;
    apply((s) => ({ ...s, [busy]: true, dialogError: null }));
    work().then(
      () => apply((s) => (current(s) ? { ...s, ...clear, [busy]: false } : s)),
      (reason: unknown) =>
        apply((s) => (current(s) ? { ...s, [busy]: false, dialogError: messageOf(reason) } : s)),
    );
  }

  const renameChat = (title: string) => {
    const target = frame.getState().renameChatTarget;
    if (!target) return;
    runDialog(
      target,
      (s) => s.renameChatTarget,
      'renamingChat',
      { renameChatTarget: null },
      () => chatRef.current.renameChat(target.id, title),
    );
  };
  const renameLabel = (name: string) => {
    const target = frame.getState().renameLabelTarget;
    if (!target) return;
    runDialog(
      target,
      (s) => s.renameLabelTarget,
      'renamingLabel',
      { renameLabelTarget: null },
      () => mailboxRef.current.renameLabel(target.id, name),
    );
  };
  const deleteLabel = () => {
    const target = frame.getState().deleteLabelTarget;
    if (!target) return;
    runDialog(
      target,
      (s) => s.deleteLabelTarget,
      'deletingLabel',
      { deleteLabelTarget: null },
      () => mailboxRef.current.deleteLabel(target.id),
    );
  };
  const cancelDialog = (clear: Partial<FrameState>) => () =>
    apply((s) => ({ ...s, ...clear, dialogError: null }));

  const deleteChat = (chatId: string) => {
    chatRef.current.deleteChat(chatId).then(
      () => apply((s) => nav.closeTab(s, `chat:${chatId}`)),
      (reason: unknown) => toast.error(`Could not delete the chat: ${messageOf(reason)}`),
    );
  };
  const openRenameChat = (target: AgentChat) =>
    apply((s) => ({ ...s, renameChatTarget: target, renamingChat: false, dialogError: null }));

  // ---- workspace tabs -----------------------------------------------------------------------

  // Closing or resolving the active tab makes its successor active, and a chat tab's chat with it.
  const closeTabWith = (tabId: string, closeReview: boolean) => {
    const s = frame.getState();
    const closed = removeWorkspaceTab(s, tabId);
    if (closed === null) return;
    if (closeReview && tabId === attentionTabId && s.activeTabId === tabId)
      s.reviewProps?.onClose();
    if (closed.successor?.kind === 'chat' && closed.successor.chatId)
      chatRef.current.setActiveChatId(closed.successor.chatId);
    apply((current) => nav.closeTab(current, tabId));
  };
  const selectTab = (tabId: string) => {
    const tab = frame.getState().tabs.find((t) => t.id === tabId);
    if (!tab) return;
    if (tab.kind === 'chat' && tab.chatId) chatRef.current.setActiveChatId(tab.chatId);
    apply((s) => ({ ...s, activeTabId: tabId }));
  };
  // A chat made here takes what is typed next: its field asks for the focus once it shows.
  const chatFieldWanted = useRef(false);
  const takeChatFieldFocus = () => {
    const wanted = chatFieldWanted.current;
    chatFieldWanted.current = false;
    return wanted;
  };
  const newChatInTab = () => {
    chatFieldWanted.current = true;
    chatRef.current.createChat().then(
      (created) => apply((s) => nav.newChatInTab(s, created)),
      (reason: unknown) => {
        chatFieldWanted.current = false;
        toast.error(`Could not create a chat: ${messageOf(reason)}`);
      },
    );
  };
  const openWorkspace = () => apply((s) => nav.openWorkspace(s, chatRef.current.activeChat));
  const collapse = () => apply(nav.withPanelClosed);
  const toggleExpanded = () => apply((s) => ({ ...s, workspaceExpanded: !s.workspaceExpanded }));
  const openReviewTab = useCallback(
    (review: ReviewPanelProps | null) => apply((s) => nav.openReviewTab(s, review)),
    [apply],
  );

  // Tabs of the active chat follow its title.
  const activeChat = chat.activeChat;
  useEffect(() => {
    if (activeChat === null) return;
    apply((s) => {
      const tabs = retitleChatTabs(s.tabs, activeChat);
      return tabs === s.tabs ? s : { ...s, tabs };
    });
  }, [activeChat, apply]);

  // ---- the mail list ------------------------------------------------------------------------

  const threads = mailbox.threads;
  const activeLabel = mailbox.activeLabel;

  // ---- keys ---------------------------------------------------------------------------------

  const overlayOpen = state.searchOpen || state.paletteOpen || state.remindOpen;
  const openPalette = () => apply((s) => ({ ...s, paletteOpen: true }));
  useShortcuts(
    bindKeys(frameKeys, {
      search: () => apply((s) => ({ ...s, searchOpen: true })),
      palette: openPalette,
    }),
    !overlayOpen && !anyModal,
  );
  // The mail list fills the content area (nothing covers it there).
  const listShown =
    state.view === 'mail' &&
    state.openThreadId === null &&
    !state.composerOpen &&
    !state.settingsOpen;
  const listKeysOn = listShown && !overlayOpen && !anyModal;
  useShortcuts(
    bindKeys(listKeys, {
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
    }),
    listKeysOn,
  );

  // ---- rendering ----------------------------------------------------------------------------

  const panelShown = state.workspaceOpen && !state.settingsOpen && state.view !== 'chat';
  const showOpenButton = !state.workspaceOpen && !state.settingsOpen && state.view !== 'chat';
  const openButton = showOpenButton ? <OpenSidebarButton onOpen={openWorkspace} /> : undefined;
  const profile = mailbox.profile ?? {
    email: account.email,
    name: account.name,
    picture: account.picture,
  };
  const tab = activeTab(state);
  const closeSettings = () => apply(nav.closeSettings);

  const chatPanel = (variant: 'page' | 'panel') => (
    <ViewBoundary key={`chat-${variant}`} view="chat" resetKey={chat.activeChatId}>
      <AgentChatPanel
        chat={chat.activeChat}
        messages={chat.messages}
        loading={chat.loadingMessages}
        error={chat.error}
        running={chat.isChatRunning(chat.activeChatId)}
        stopping={chat.isChatStopping(chat.activeChatId)}
        variant={variant}
        expanded={state.workspaceExpanded}
        hideHeader={variant === 'panel'}
        approvalMode={chat.approvalMode}
        onApprovalModeChange={chat.setApprovalMode}
        onNewChat={variant === 'page' ? newChatPage : newChatInTab}
        onToggleExpanded={toggleExpanded}
        onCollapse={collapse}
        onRenameChat={openRenameChat}
        onDeleteChat={deleteChat}
        onSendMessage={chat.sendMessage}
        onCancelTurn={chat.cancelTurn}
        onDismissError={chat.clearError}
        onRespondToolApproval={chat.respondToToolApproval}
        onOpenPalette={openPalette}
        takeFieldFocus={takeChatFieldFocus}
      />
    </ViewBoundary>
  );

  const tabContent =
    tab?.kind === 'attention' ? (
      state.reviewProps ? (
        <ViewBoundary key={state.reviewProps.item.id} view="review panel">
          <ReviewPanel {...state.reviewProps} embedded />
        </ViewBoundary>
      ) : (
        <PanelPlaceholder>Select an item that requires attention.</PanelPlaceholder>
      )
    ) : tab?.kind === 'chat' || chat.activeChat ? (
      chatPanel('panel')
    ) : (
      <PanelPlaceholder>Open a chat or select an item that requires attention.</PanelPlaceholder>
    );

  const workspacePanel = panelShown ? (
    <WorkspaceTabs
      tabs={state.tabs}
      activeTabId={state.activeTabId}
      expanded={state.workspaceExpanded}
      onSelectTab={selectTab}
      onCloseTab={(tabId) => closeTabWith(tabId, true)}
      onNewTab={newChatInTab}
      onToggleExpanded={toggleExpanded}
      onCollapse={collapse}
    >
      {tabContent}
    </WorkspaceTabs>
  ) : null;

  let content;
  let hints = null;
  if (state.settingsOpen) {
    content = (
      <ViewBoundary key="settings" view="settings">
        <SettingsPage
          activeSection={state.settingsSection}
          profile={profile}
          settings={settings}
          onUpdateSetting={updateSetting}
          onClose={closeSettings}
          onLogout={onLogout}
          shortcutsEnabled={!anyModal}
        />
      </ViewBoundary>
    );
    hints = viewHints.settings;
  } else if (state.composerOpen) {
    content = (
      <ViewBoundary key="composer" view="composer">
        <ComposeView
          onSend={send}
          onDiscard={requestDiscard}
          profile={mailbox.profile}
          onDirtyChange={(dirty) => (composerDirty.current = dirty)}
          initialDraft={state.initialDraft ?? undefined}
          flushDraftRef={flushDraftRef}
        />
      </ViewBoundary>
    );
    hints = viewHints.composer;
  } else if (state.openThreadId !== null) {
    content = (
      <ViewBoundary key={`reader:${state.openThreadId}`} view="reader">
        <ThreadReader
          threadId={state.openThreadId}
          getThread={mailbox.getThread}
          getCachedThread={mailbox.getCachedThread}
          downloadAttachment={mailbox.downloadAttachment}
          profileEmail={profile.email}
          renderInlineBox={(box) => (
            <InlineBox
              {...box}
              sendReply={mailbox.sendReply}
              sendForward={mailbox.sendForward}
              downloadAttachment={mailbox.downloadAttachment}
            />
          )}
          messageOrder={settings.messageOrder === 'oldest' ? 'oldest' : 'newest'}
          startInReplyMode={state.startInReplyMode}
          startInForwardMode={state.startInForwardMode}
          onClose={list.closeReader}
          onArchive={list.readerArchive}
          onTrash={list.readerTrash}
          onRemind={list.readerRemind}
          shortcutsEnabled={!overlayOpen && !anyModal}
        />
      </ViewBoundary>
    );
    hints = viewHints.reader;
  } else if (state.view === 'agent') {
    content = (
      <ViewBoundary key="agent" view="agent home">
        <AgentHome
          accountId={account.id}
          accountEmail={account.email}
          threads={threads}
          loading={mailbox.loading}
          error={mailbox.error}
          onRefresh={() => void mailbox.fetchThreads()}
          getThread={mailbox.getThread}
          getCachedThread={mailbox.getCachedThread}
          findLatestThreadFromSender={mailbox.findLatestThreadFromSender}
          onArchiveThread={mailbox.archiveThread}
          onTrashThread={mailbox.trashThread}
          onToggleThreadStar={mailbox.toggleStar}
          onMarkThreadRead={mailbox.markAsRead}
          onRemindThread={list.remindFromAgent}
          onReview={(threadId) => {
            const index = mailboxRef.current.threads.findIndex((row) => row.id === threadId);
            if (index !== -1) selection.set(index);
            apply((s) => nav.openReviewedThread(s, threadId));
            mailboxRef.current.markAsRead(threadId);
          }}
          onReplyThread={list.replyFromAgent}
          onForwardThread={list.forwardFromAgent}
          headerAccessory={openButton}
          onReviewPanelChange={openReviewTab}
          onReviewItemResolved={() => closeTabWith(attentionTabId, false)}
          shortcutsEnabled={!overlayOpen && !anyModal}
        />
      </ViewBoundary>
    );
  } else if (state.view === 'chat') {
    content = chatPanel('page');
  } else {
    content = (
      <ViewBoundary key="list" view="list" resetKey={activeLabel}>
        <LabelMailList
          labelId={activeLabel}
          threads={threads}
          selection={selection}
          loading={mailbox.loading}
          loadingMore={mailbox.loadingMore}
          error={mailbox.error}
          trouble={mailbox.trouble}
          onSelect={list.openThread}
          onRefresh={() => void mailbox.fetchThreads()}
          onNearEnd={() => void mailbox.fetchMore()}
          headerActions={openButton}
          takeFocus={takeListFocus}
        />
      </ViewBoundary>
    );
    hints = viewHints.list;
  }

  const contentArea = (
    <div className="content-area">
      {content}
      {hints && <ShortcutRail shortcuts={hints} />}
    </div>
  );

  const sidebar = (
    <Sidebar
      labels={mailbox.labels}
      activeLabel={activeLabel}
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
      onSelectAgent={() => guardDirtyComposer(showAgent)}
      onSelectChat={(chatId) => guardDirtyComposer(showChat(chatId))}
      onNewChat={newChatInTab}
      onRenameChat={openRenameChat}
      onDeleteChat={deleteChat}
      onRenameLabel={(label) =>
        apply((s) => ({ ...s, renameLabelTarget: label, renamingLabel: false, dialogError: null }))
      }
      onDeleteLabel={(label) =>
        apply((s) => ({ ...s, deleteLabelTarget: label, deletingLabel: false, dialogError: null }))
      }
      onSelectLabel={(labelId) => guardDirtyComposer(showLabel(labelId))}
      onCompose={() => apply((s) => nav.openComposer(s))}
    />
  );

  const closeOverlay = (key: 'searchOpen' | 'paletteOpen') => () =>
    apply((s) => ({ ...s, [key]: false }));
  const fromPalette = (run: () => void) => () => {
    apply((s) => ({ ...s, paletteOpen: false }));
    run();
  };
  // Reply and Forward act on the selected row, so only while the list with that row is shown.
  const paletteReply = state.paletteOpen && listShown && threads[selection.get()] !== undefined;

  return (
    <LabelNamesProvider labels={mailbox.labels}>
      <ThreadMetadataProvider threads={mailbox.knownThreads} getThread={mailbox.getThread}>
        <main ref={mainRef} aria-label="Mail" data-mount={mount} className="frame-row">
          {state.settingsOpen ? (
            <>
              <SettingsNav
                activeSection={state.settingsSection}
                onSelectSection={(section) => apply((s) => ({ ...s, settingsSection: section }))}
                onBack={closeSettings}
              />
              {contentArea}
            </>
          ) : (
            <WorkspaceLayout
              sidebar={sidebar}
              content={contentArea}
              panel={workspacePanel}
              expanded={state.workspaceExpanded}
              kind={layoutKindOf(tab)}
            />
          )}
        </main>
        {mailbox.keyringUnavailable && (
          <KeyringNotice onRetry={() => void mailbox.fetchThreads()} />
        )}
        {state.searchOpen && (
          <SearchDialog
            accountId={account.id}
            onSelect={(threadId) => {
              apply((s) => ({ ...s, searchOpen: false, openThreadId: threadId }));
              mailboxRef.current.markAsRead(threadId);
            }}
            onClose={closeOverlay('searchOpen')}
          />
        )}
        {state.paletteOpen && (
          <CommandPalette
            agentChats={chat.chats}
            onNavigate={(labelId) => fromPalette(() => guardDirtyComposer(showLabel(labelId)))()}
            onAgent={fromPalette(() => guardDirtyComposer(showAgent))}
            onNewAgentChat={fromPalette(() => guardDirtyComposer(newChatPage))}
            onAgentChat={(chatId) => fromPalette(() => guardDirtyComposer(showChat(chatId)))()}
            onSearch={fromPalette(() => apply((s) => ({ ...s, searchOpen: true })))}
            onSettings={fromPalette(() => apply(nav.openSettings))}
            onCompose={fromPalette(() => apply((s) => nav.openComposer(s)))}
            onToggleTheme={fromPalette(() =>
              updateSetting('theme', settings.theme === 'dark' ? 'light' : 'dark'),
            )}
            onReply={paletteReply ? fromPalette(list.replySelected) : undefined}
            onForward={paletteReply ? fromPalette(list.forwardSelected) : undefined}
            onCheckUpdate={fromPalette(updates.checkForUpdates)}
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
        {state.saveDraftPrompt && (
          <SaveDraftDialog
            saving={state.savingDraft}
            onSave={() => void saveDraftAndContinue()}
            onDiscard={discardAndContinue}
            onCancel={() => apply((s) => ({ ...s, saveDraftPrompt: null }))}
          />
        )}
        {state.renameChatTarget && (
          <RenameChatDialog
            chat={state.renameChatTarget}
            saving={state.renamingChat}
            error={state.dialogError}
            onSave={renameChat}
            onCancel={cancelDialog({ renameChatTarget: null, renamingChat: false })}
          />
        )}
        {state.renameLabelTarget && (
          <RenameLabelDialog
            label={state.renameLabelTarget}
            saving={state.renamingLabel}
            error={state.dialogError}
            onSave={renameLabel}
            onCancel={cancelDialog({ renameLabelTarget: null, renamingLabel: false })}
          />
        )}
        {state.deleteLabelTarget && (
          <DeleteLabelDialog
            label={state.deleteLabelTarget}
            deleting={state.deletingLabel}
            error={state.dialogError}
            onDelete={deleteLabel}
            onCancel={cancelDialog({ deleteLabelTarget: null, deletingLabel: false })}
          />
        )}
        <Toaster position="bottom-center" />
      </ThreadMetadataProvider>
    </LabelNamesProvider>
  );
}

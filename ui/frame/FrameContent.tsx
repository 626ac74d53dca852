// The content area of the frame: the one view the state asks for (settings, the composer, the
// reader, the agent home, a chat page or the mail list) and its hint rail.
import { useState, type ReactNode } from 'react';
import type { AccountEntry } from '../shell/accounts';
import { ShortcutRail, type ShortcutHint } from '../shell/Kbd';
import { viewHints } from '../shell/keymaps';
import { ViewBoundary } from '../shell/ViewBoundary';
import { useLabelNames } from '../mail/labelNames';
import type { Mailbox } from '../mail/mailbox/useMailbox';
import type { UserProfile } from '../mail/gmail/client';
import { ComposeView, InlineBox, usePreloadedComposers } from '../mail/lazyComposers';
import { ThreadReader } from '../mail/ThreadReader';
import { AgentHome } from '../agent/home/AgentHome';
import { FrameChatPanel, type FrameChatProps } from './FrameChatPanel';
import { listTitle, MailListView } from './mail/MailListView';
import { SettingsPage } from './SettingsPage';
import type { SettingsState } from './settingsStore';
import { attentionTabId } from './workspaceTabs';

export interface FrameContentProps extends FrameChatProps {
  account: AccountEntry;
  mailbox: Mailbox;
  profile: UserProfile;
  settings: SettingsState;
  // Whether a view's own keys may act: no overlay or modal holds them.
  keysFree: boolean;
  anyModal: boolean;
  openButton: ReactNode;
  onLogout: (reason?: unknown) => void;
}

// The mail list of one label, titled with the label's name.
function LabelMailList(props: Omit<Parameters<typeof MailListView>[0], 'title'>) {
  const { formatLabelId } = useLabelNames();
  return <MailListView title={listTitle(props.labelId, formatLabelId)} {...props} />;
}

// What the content area knows of the view it shows: whether the reader's reply box is open.
interface ShownView {
  readerBox: boolean;
  setReaderBox: (open: boolean) => void;
}

function ReaderView({
  mailbox,
  state,
  profile,
  settings,
  actions,
  keysFree,
  setReaderBox,
}: FrameContentProps & ShownView) {
  const { threads } = actions;
  const threadId = state.openThreadId ?? '';
  return (
    <ViewBoundary key={`reader:${threadId}`} view="reader">
      <ThreadReader
        threadId={threadId}
        getThread={mailbox.getThread}
        getCachedThread={mailbox.getCachedThread}
        downloadAttachment={mailbox.downloadAttachment}
        profileEmail={profile.email}
        renderInlineBox={(box) => (
          <InlineBox
            {...box}
            sendReply={mailbox.sendReply}
            sendForward={mailbox.sendForward}
            lookForEarlierSend={mailbox.lookForEarlierSend}
            downloadAttachment={mailbox.downloadAttachment}
          />
        )}
        messageOrder={settings.settings.messageOrder === 'oldest' ? 'oldest' : 'newest'}
        startInReplyMode={state.startInReplyMode}
        startInForwardMode={state.startInForwardMode}
        onClose={threads.closeReader}
        onArchive={threads.readerArchive}
        onTrash={threads.readerTrash}
        onRemind={threads.readerRemind}
        onInlineBoxChange={setReaderBox}
        shortcutsEnabled={keysFree}
      />
    </ViewBoundary>
  );
}

function AgentHomeView(props: FrameContentProps) {
  const { account, mailbox, actions, keysFree, openButton } = props;
  const { threads, navigation, workspace } = actions;
  return (
    <ViewBoundary key="agent" view="agent home">
      <AgentHome
        accountId={account.id}
        accountEmail={account.email}
        threads={mailbox.threads}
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
        onRemindThread={threads.remindFromAgent}
        onReview={navigation.showReviewedThread}
        onReplyThread={threads.replyFromAgent}
        onForwardThread={threads.forwardFromAgent}
        headerAccessory={openButton}
        onReviewPanelChange={workspace.openReviewTab}
        onReviewItemResolved={() => workspace.closeTabWith(attentionTabId, false)}
        shortcutsEnabled={keysFree}
      />
    </ViewBoundary>
  );
}

function ListView({ mailbox, actions, openButton }: FrameContentProps) {
  return (
    <ViewBoundary key="list" view="list" resetKey={mailbox.activeLabel}>
      <LabelMailList
        labelId={mailbox.activeLabel}
        threads={mailbox.threads}
        selection={actions.stores.selection}
        loading={mailbox.loading}
        loadingMore={mailbox.loadingMore}
        error={mailbox.error}
        trouble={mailbox.trouble}
        onSelect={actions.threads.openThread}
        onRefresh={() => void mailbox.fetchThreads()}
        onNearEnd={() => void mailbox.fetchMore()}
        headerActions={openButton}
        takeFocus={actions.navigation.takeListFocus}
      />
    </ViewBoundary>
  );
}

function viewOf(props: FrameContentProps & ShownView): {
  content: ReactNode;
  hints: readonly ShortcutHint[] | null;
} {
  const { state, actions, mailbox, settings, profile, anyModal, onLogout } = props;
  const { composer } = actions;
  if (state.settingsOpen)
    return {
      content: (
        <ViewBoundary key="settings" view="settings">
          <SettingsPage
            activeSection={state.settingsSection}
            profile={profile}
            settings={settings.settings}
            onUpdateSetting={settings.updateSetting}
            onClose={actions.navigation.closeSettings}
            onLogout={onLogout}
            shortcutsEnabled={!anyModal}
          />
        </ViewBoundary>
      ),
      hints: viewHints.settings,
    };
  if (state.composerOpen)
    return {
      content: (
        <ViewBoundary key="composer" view="composer">
          <ComposeView
            onSend={composer.send}
            onDiscard={composer.requestDiscard}
            lookForEarlierSend={mailbox.lookForEarlierSend}
            onSentEarlier={composer.sentEarlier}
            profile={mailbox.profile}
            onDirtyChange={composer.setDirty}
            initialDraft={state.initialDraft ?? undefined}
            flushDraftRef={composer.flushDraftRef}
          />
        </ViewBoundary>
      ),
      hints: viewHints.composer,
    };
  if (state.openThreadId !== null)
    return {
      content: <ReaderView {...props} />,
      // With the reply or forward box open, the keys are the box's.
      hints: props.readerBox ? viewHints.composer : viewHints.reader,
    };
  if (state.view === 'agent') return { content: <AgentHomeView {...props} />, hints: null };
  if (state.view === 'chat')
    return { content: <FrameChatPanel variant="page" {...props} />, hints: null };
  return { content: <ListView {...props} />, hints: viewHints.list };
}

export function FrameContent(props: FrameContentProps) {
  const [readerBox, setReaderBox] = useState(false);
  usePreloadedComposers(!props.mailbox.loading);
  const { content, hints } = viewOf({ ...props, readerBox, setReaderBox });
  return (
    <div className="content-area">
      {content}
      {hints && <ShortcutRail shortcuts={hints} />}
    </div>
  );
}

// The chat of the frame, as a page of its own or in the workspace panel, and the panel's tabs.
import { ViewBoundary } from '../shell/ViewBoundary';
import { AgentChatPanel } from '../agent/chat/AgentChatPanel';
import type { AgentChatState } from '../agent/chat/useAgentChat';
import { ReviewPanel } from '../agent/home/ReviewPanel';
import type { FrameActions } from './frameActions';
import type { FrameState } from './frameState';
import { PanelPlaceholder } from './workspace/PanelPlaceholder';
import { WorkspaceTabs } from './workspace/WorkspaceTabs';
import { activeTab } from './workspaceTabs';

export interface FrameChatProps {
  chat: AgentChatState;
  state: FrameState;
  actions: FrameActions;
}

export function FrameChatPanel({
  variant,
  chat,
  state,
  actions,
}: FrameChatProps & { variant: 'page' | 'panel' }) {
  const { navigation, workspace, dialogs } = actions;
  return (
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
        onNewChat={variant === 'page' ? navigation.newChatPage : workspace.newChatInTab}
        onToggleExpanded={workspace.toggleExpanded}
        onCollapse={workspace.collapse}
        onRenameChat={dialogs.openRenameChat}
        onDeleteChat={dialogs.deleteChat}
        onSendMessage={chat.sendMessage}
        onCancelTurn={chat.cancelTurn}
        onDismissError={chat.clearError}
        onRespondToolApproval={chat.respondToToolApproval}
        onOpenPalette={actions.overlays.openPalette}
        takeFieldFocus={workspace.takeChatFieldFocus}
      />
    </ViewBoundary>
  );
}

// The workspace panel beside the content: the review of an attention item, or a chat.
export function FrameWorkspacePanel(props: FrameChatProps) {
  const { chat, state } = props;
  const { workspace } = props.actions;
  const tab = activeTab(state);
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
      <FrameChatPanel variant="panel" {...props} />
    ) : (
      <PanelPlaceholder>Open a chat or select an item that requires attention.</PanelPlaceholder>
    );

  return (
    <WorkspaceTabs
      tabs={state.tabs}
      activeTabId={state.activeTabId}
      expanded={state.workspaceExpanded}
      onSelectTab={workspace.selectTab}
      onCloseTab={(tabId) => workspace.closeTabWith(tabId, true)}
      onNewTab={workspace.newChatInTab}
      onToggleExpanded={workspace.toggleExpanded}
      onCollapse={workspace.collapse}
    >
      {tabContent}
    </WorkspaceTabs>
  );
}

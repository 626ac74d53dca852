// What the frame keeps in step as the stores change: the row after the opened thread is loaded,
// the list selection stays on its thread, the workspace tabs of the active chat carry its title.
import { useEffect } from 'react';
import type { MailboxState } from '../mail/mailbox/useMailbox';
import type { AgentChat } from '../agent/types';
import type { ThreadActions } from './actions/threadActions';
import type { WorkspaceActions } from './actions/workspaceActions';
import { useSelectionFollowsThread, type ListSelection } from './mail/listSelection';

type ShownList = Pick<MailboxState, 'threads' | 'activeLabel' | 'loading'>;

export function useListFollows(
  threads: ThreadActions,
  selection: ListSelection,
  openThreadId: string | null,
  shown: ShownList,
): void {
  useEffect(() => {
    if (openThreadId !== null) threads.prefetchAfter(openThreadId);
  }, [threads, openThreadId]);
  useSelectionFollowsThread(selection, shown);
}

export function useChatTabTitles(workspace: WorkspaceActions, activeChat: AgentChat | null): void {
  useEffect(() => {
    if (activeChat !== null) workspace.retitleTabs(activeChat);
  }, [workspace, activeChat]);
}

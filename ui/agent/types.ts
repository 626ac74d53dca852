// The agent's records as the core answers them, and what the agent views hand the frame.
import type { GmailThread } from '../mail/model/types';

export type { AgentApprovalMode, AgentChat, AgentMessage } from '../shell/commands';

// One item of the agent home that asks for the user's attention.
export interface AgentHomeItem {
  id: string;
  threadId: string;
  title: string;
  domain: string;
}

export interface RemindTarget {
  threadId: string;
  subject: string;
  onComplete: () => void;
}

export interface ReviewPanelProps {
  item: AgentHomeItem;
  hasNextItem: boolean;
  getThread: (threadId: string) => Promise<GmailThread>;
  getCachedThread: (threadId: string) => GmailThread | undefined;
  onClose: () => void;
  onOpenThread: () => void;
  onArchive: () => void;
  onTrash: () => void;
  onRemind: () => void;
  onToggleStar: () => void;
  onReply: () => void;
  onForward: () => void;
  onDismiss: () => void;
}

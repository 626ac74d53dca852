// The agent's records as the core answers them, and what the agent views hand the frame.
import type { GmailThread } from '../mail/model/types';

export type { AgentApprovalMode, AgentChat, AgentMessage } from '../shell/commands';

// One row of the agent home: an item that asks for the user's attention (`input`), or one entry
// of the digest of what the agent did (`update`). Every text came from mail or model output and is
// shown as text only.
export interface AgentHomeItem {
  id: string;
  actionItemId?: string;
  unsubscribeId?: string;
  // Empty unless it is a plain Gmail id: only then are thread actions offered.
  threadId: string;
  title: string;
  sender: string;
  senderEmail: string;
  source: string;
  domain: string;
  detail: string;
  action: string;
  time: string;
  type: 'input' | 'update';
  actionUrl?: string;
  unsubscribeAction?: string;
  timestamp: string;
}

export interface AgentUpdateGroup {
  action: string;
  items: AgentHomeItem[];
  time: string;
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

// The agent home's shared types: what the frame hands the home, and a decision on a suggestion.
// Their own file, so the home's parts import them without importing one another.
import type { ReactNode } from 'react';
import type { GmailThread, ThreadSummary } from '../../mail/model/types';
import type { RemindTarget, ReviewPanelProps } from '../types';

export interface AgentHomeProps {
  accountId: string;
  accountEmail: string;
  threads: ThreadSummary[];
  // Accepted for the frame's sake; the home shows its own lists' state.
  loading?: boolean;
  error: string | null;
  onRefresh: () => void;
  getThread: (threadId: string) => Promise<GmailThread>;
  getCachedThread: (threadId: string) => GmailThread | undefined;
  findLatestThreadFromSender: (email: string) => Promise<GmailThread | null>;
  onArchiveThread: (threadId: string) => void;
  onTrashThread: (threadId: string) => void;
  onToggleThreadStar: (threadId: string) => void;
  onMarkThreadRead: (threadId: string) => void;
  onRemindThread: (target: RemindTarget) => void;
  onReview: (threadId: string) => void;
  onReplyThread: (threadId: string) => void;
  onForwardThread: (threadId: string) => void;
  headerAccessory?: ReactNode;
  onReviewPanelChange: (props: ReviewPanelProps | null) => void;
  onReviewItemResolved: (itemId: string) => void;
  shortcutsEnabled?: boolean;
}

export type SuggestionDecision = 'approve' | 'reject';

// The stores one mount of the frame acts on. The frame's actions read their state as they run,
// so no action holds a value from an earlier render.
import type { MailboxStore } from '../../mail/mailbox/useMailbox';
import type { AgentChatStore } from '../../agent/chat/chatStore';
import type { FrameStore } from '../frameStore';
import type { ListSelection } from '../mail/listSelection';
import type { ReminderToastStore } from '../mail/reminderToastStore';
import type { UpdateFlow } from '../updateFlow';

export interface FrameStores {
  frame: FrameStore;
  mailbox: MailboxStore;
  chat: AgentChatStore;
  selection: ListSelection;
  toast: ReminderToastStore;
  updates: UpdateFlow;
}

import type { AgentChat } from '../../agent/types';
import { RenameDialog } from './RenameDialog';

export interface RenameChatDialogProps {
  chat: AgentChat;
  saving: boolean;
  error: string | null;
  onSave: (title: string) => void;
  onCancel: () => void;
}

// The label stays "Save" while a chat's new title is saved.
export function RenameChatDialog({ chat, ...rest }: RenameChatDialogProps) {
  return <RenameDialog title="Rename chat" current={chat.title} savingText="Save" {...rest} />;
}

// The work of the frame's dialogs: renaming a chat or a label, deleting a label or a chat. A
// dialog's answer lands only while the dialog still shows the same target.
import { toast } from 'sonner';
import { messageOf } from '../../shell/bridge';
import type { AgentChat } from '../../agent/types';
import type { FrameState } from '../frameState';
import * as moves from '../frameTransitions';
import type { FrameStores } from './frameStores';

type LabelTarget = NonNullable<FrameState['renameLabelTarget']>;

export type DialogActions = ReturnType<typeof createDialogActions>;

export function createDialogActions({ frame, mailbox, chat }: FrameStores) {
  const { apply } = frame;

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
      () => chat.actions.renameChat(target.id, title),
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
      () => mailbox.operations.renameLabel(target.id, name),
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
      () => mailbox.operations.deleteLabel(target.id),
    );
  };
  const cancelDialog = (clear: Partial<FrameState>) => () =>
    apply((s) => ({ ...s, ...clear, dialogError: null }));

  return {
    renameChat,
    renameLabel,
    deleteLabel,
    cancelDialog,
    deleteChat: (chatId: string) => {
      chat.actions.deleteChat(chatId).then(
        () => apply((s) => moves.closeTab(s, `chat:${chatId}`)),
        (reason: unknown) => toast.error(`Could not delete the chat: ${messageOf(reason)}`),
      );
    },
    openRenameChat: (target: AgentChat) =>
      apply((s) => ({ ...s, renameChatTarget: target, renamingChat: false, dialogError: null })),
    openRenameLabel: (label: LabelTarget) =>
      apply((s) => ({ ...s, renameLabelTarget: label, renamingLabel: false, dialogError: null })),
    openDeleteLabel: (label: LabelTarget) =>
      apply((s) => ({ ...s, deleteLabelTarget: label, deletingLabel: false, dialogError: null })),
  };
}

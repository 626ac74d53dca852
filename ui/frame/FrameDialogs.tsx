// The frame's dialogs: Save draft?, renaming a chat or a label, deleting a label. A dialog's work
// runs here, and its answer lands only while the dialog still shows the same target.
import type { MutableRefObject } from 'react';
import { toast } from 'sonner';
import { messageOf } from '../shell/bridge';
import type { Mailbox } from '../mail/mailbox/useMailbox';
import type { AgentChatState } from '../agent/chat/useAgentChat';
import type { AgentChat } from '../agent/types';
import { DeleteLabelDialog } from './dialogs/DeleteLabelDialog';
import { RenameChatDialog } from './dialogs/RenameChatDialog';
import { RenameLabelDialog } from './dialogs/RenameLabelDialog';
import { SaveDraftDialog } from './dialogs/SaveDraftDialog';
import type { FrameStore } from './frameStore';
import * as nav from './mailAppActions';
import type { FrameState } from './mailAppActions';
import type { ComposerFlow } from './useComposerFlow';

type LabelTarget = NonNullable<FrameState['renameLabelTarget']>;

export function frameDialogs(
  frame: FrameStore,
  mailboxRef: MutableRefObject<Mailbox>,
  chatRef: MutableRefObject<AgentChatState>,
) {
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

  return {
    renameChat,
    renameLabel,
    deleteLabel,
    cancelDialog,
    deleteChat: (chatId: string) => {
      chatRef.current.deleteChat(chatId).then(
        () => apply((s) => nav.closeTab(s, `chat:${chatId}`)),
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

export type FrameDialogActions = ReturnType<typeof frameDialogs>;

export function FrameDialogs({
  state,
  dialogs,
  composer,
}: {
  state: FrameState;
  dialogs: FrameDialogActions;
  composer: ComposerFlow;
}) {
  return (
    <>
      {state.saveDraftPrompt && (
        <SaveDraftDialog
          saving={state.savingDraft}
          onSave={() => void composer.saveDraftAndContinue()}
          onDiscard={composer.discardAndContinue}
          onCancel={composer.cancelPrompt}
        />
      )}
      {state.renameChatTarget && (
        <RenameChatDialog
          chat={state.renameChatTarget}
          saving={state.renamingChat}
          error={state.dialogError}
          onSave={dialogs.renameChat}
          onCancel={dialogs.cancelDialog({ renameChatTarget: null, renamingChat: false })}
        />
      )}
      {state.renameLabelTarget && (
        <RenameLabelDialog
          label={state.renameLabelTarget}
          saving={state.renamingLabel}
          error={state.dialogError}
          onSave={dialogs.renameLabel}
          onCancel={dialogs.cancelDialog({ renameLabelTarget: null, renamingLabel: false })}
        />
      )}
      {state.deleteLabelTarget && (
        <DeleteLabelDialog
          label={state.deleteLabelTarget}
          deleting={state.deletingLabel}
          error={state.dialogError}
          onDelete={dialogs.deleteLabel}
          onCancel={dialogs.cancelDialog({ deleteLabelTarget: null, deletingLabel: false })}
        />
      )}
    </>
  );
}

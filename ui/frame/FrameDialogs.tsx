// The frame's dialogs: Save draft?, renaming a chat or a label, deleting a label. Their work is
// the frame's actions (actions/dialogActions.ts, actions/composerActions.ts).
import { DeleteLabelDialog } from './dialogs/DeleteLabelDialog';
import { RenameChatDialog } from './dialogs/RenameChatDialog';
import { RenameLabelDialog } from './dialogs/RenameLabelDialog';
import { SaveDraftDialog } from './dialogs/SaveDraftDialog';
import type { FrameActions } from './frameActions';
import type { FrameState } from './frameState';

export function FrameDialogs({ state, actions }: { state: FrameState; actions: FrameActions }) {
  const { dialogs, composer } = actions;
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

// Why the draft is not stored, and what the last send answered.
import { draftNotSavedText } from './checkedDraftSave';

export function ComposeNotes({
  unsaved,
  error,
  checking,
}: {
  unsaved: string | null;
  error: string | null;
  // What is being looked for in Sent, while it is.
  checking: string | null;
}) {
  return (
    <>
      {checking !== null && (
        <p role="status" className="compose-checking">
          {checking}
        </p>
      )}
      {unsaved !== null && (
        <p role="status" className="compose-error">
          {draftNotSavedText(unsaved)}
        </p>
      )}
      {error !== null && (
        <p role="alert" className="compose-error">
          {error}
        </p>
      )}
    </>
  );
}

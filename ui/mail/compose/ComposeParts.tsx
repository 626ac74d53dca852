// The composer's smaller pieces: its header with the sender, the notes under the editor, and the
// Cc / Bcc toggle.
import { ChevronUp } from 'lucide-react';
import type { UserProfile } from '../gmail/client';
import { draftNotSavedText } from './checkedDraftSave';

export function ComposeHeader({
  profile,
  onDiscard,
}: {
  profile: UserProfile | null;
  onDiscard: () => void;
}) {
  return (
    <>
      <header className="compose-header">
        <h2 className="view-title">New Message</h2>
        <button type="button" className="dialog-button" onClick={onDiscard}>
          Discard
        </button>
      </header>
      {profile?.email && (
        <p className="compose-from">
          From: {profile.name ?? ''} &lt;{profile.email}&gt;
        </p>
      )}
    </>
  );
}

// Why the draft is not stored, and what the last send answered.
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

export function CopiesToggle({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  return (
    <button
      type="button"
      className="compose-copies-toggle"
      aria-label={open ? 'Hide Cc and Bcc' : 'Cc / Bcc'}
      aria-expanded={open}
      onClick={onToggle}
    >
      {open ? <ChevronUp size={14} /> : 'Cc / Bcc'}
    </button>
  );
}

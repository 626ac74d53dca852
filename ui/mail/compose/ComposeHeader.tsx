// The composer's header: its title, Discard, and the sender.
import type { UserProfile } from '../gmail/client';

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

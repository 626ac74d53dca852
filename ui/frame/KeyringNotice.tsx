// Says that the keyring cannot be read, over whatever is on screen, with a retry. The account
// stays signed in meanwhile: nothing of it is lost while the keyring is locked.
import { keyringTroubleText } from '../shell/accounts';

export function KeyringNotice({ onRetry }: { onRetry: () => void }) {
  return (
    <div role="alert" className="session-notice">
      <span>{keyringTroubleText}</span>
      <button type="button" className="plain-button" onClick={onRetry}>
        Retry
      </button>
    </div>
  );
}

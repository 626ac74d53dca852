// What a window with nobody signed in shows. Every click starts a new sign-in flow in the core.
// `reason` says why the last account was signed out when the user did not choose it.
export function SignInScreen({ onLogin, reason }: { onLogin: () => void; reason?: string | null }) {
  return (
    <div className="centred-column sign-in-screen">
      <h1 className="sign-in-title">Tallowmere</h1>
      {reason && (
        <p role="status" className="danger-text">
          {reason}
        </p>
      )}
      <p className="sign-in-tagline">Keyboard-first email. Connect your Gmail to get started.</p>
      {/* The screen's one control: after a sign-out the keys go on from here. */}
      <button type="button" className="sign-in-button" autoFocus onClick={onLogin}>
        Connect Gmail
      </button>
    </div>
  );
}

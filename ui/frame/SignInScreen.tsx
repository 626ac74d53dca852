// What a window with nobody signed in shows. Every click starts a new sign-in flow in the core.
export function SignInScreen({ onLogin }: { onLogin: () => void }) {
  return (
    <div className="centred-column sign-in-screen">
      <h1 className="sign-in-title">Tallowmere</h1>
      <p className="sign-in-tagline">Keyboard-first email. Connect your Gmail to get started.</p>
      <button type="button" className="sign-in-button" onClick={onLogin}>
        Connect Gmail
      </button>
    </div>
  );
}

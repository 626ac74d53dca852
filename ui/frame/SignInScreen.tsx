// What a window with nobody signed in shows. Every click starts a new sign-in flow in the core.
import type { CSSProperties } from 'react';

const screenStyle: CSSProperties = {
  height: '100%',
  display: 'flex',
  flexDirection: 'column',
  alignItems: 'center',
  justifyContent: 'center',
  gap: 24,
};

const buttonStyle: CSSProperties = {
  padding: '10px 24px',
  fontSize: 13,
  fontWeight: 500,
  color: 'var(--bg, #13120a)',
  background: 'var(--text, #edecec)',
  border: 'none',
  borderRadius: 6,
  cursor: 'pointer',
};

export function SignInScreen({ onLogin }: { onLogin: () => void }) {
  return (
    <div style={screenStyle}>
      <h1 style={{ fontSize: 32, fontWeight: 300, letterSpacing: '-0.02em', color: 'var(--text)' }}>
        Tallowmere
      </h1>
      <p style={{ color: 'var(--text-muted)', fontSize: 14 }}>
        Keyboard-first email. Connect your Gmail to get started.
      </p>
      <button type="button" style={buttonStyle} onClick={onLogin}>
        Connect Gmail
      </button>
    </div>
  );
}

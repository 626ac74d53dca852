// The few button and field looks every agent view shares, on the theme's variables.
import type { CSSProperties } from 'react';

const secondary: CSSProperties = {
  background: 'none',
  border: '1px solid var(--border)',
  borderRadius: 6,
  color: 'var(--text-secondary)',
  fontSize: 12,
  height: 30,
  padding: '0 10px',
};

export const buttonStyles = {
  secondary,
  primary: {
    ...secondary,
    background: 'var(--text)',
    borderColor: 'var(--text)',
    color: 'var(--bg)',
    fontWeight: 600,
  },
  danger: {
    ...secondary,
    background: 'var(--danger, #dc2626)',
    borderColor: 'var(--danger, #dc2626)',
    color: '#fff',
    fontWeight: 600,
  },
  quiet: {
    background: 'transparent',
    border: 'none',
    color: 'var(--text-muted)',
    fontSize: 12,
    height: 24,
    padding: '0 2px',
  },
  textInput: {
    background: 'var(--bg-subtle)',
    border: '1px solid var(--border)',
    borderRadius: 6,
    color: 'var(--text)',
    fontSize: 13,
    height: 32,
    outline: 'none',
    padding: '0 10px',
  },
  textArea: {
    width: '100%',
    border: 'none',
    background: 'transparent',
    font: 'inherit',
    fontSize: 13,
    lineHeight: 1.45,
    outline: 'none',
    padding: 0,
    resize: 'vertical',
  },
} satisfies Record<string, CSSProperties>;

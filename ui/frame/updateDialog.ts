// The update dialog's rules, apart from React: which state shows, its texts, and what a key does.
import type { UpdatePhase } from '../shell/updater';

// Held by the mail frame; null means the dialog is closed.
export interface UpdateState {
  checking: boolean;
  available: boolean;
  // When available, the update's version; otherwise the running one.
  version?: string;
  // Set only when available: the running version.
  currentVersion?: string;
  installing: boolean;
  downloaded?: number;
  // The announced length; null when the server announced none.
  total?: number | null;
  phase?: UpdatePhase;
  error?: string;
  // Set when the check itself failed: why.
  checkError?: string;
}

export type DialogState =
  'checking' | 'check-failed' | 'error' | 'installing' | 'available' | 'up-to-date';

export function dialogStateOf(state: UpdateState): DialogState {
  if (state.checking) return 'checking';
  if (state.checkError !== undefined) return 'check-failed';
  if (!state.available) return 'up-to-date';
  if (state.error !== undefined) return 'error';
  if (state.installing) return 'installing';
  return 'available';
}

export type DialogAction = 'close' | 'install' | 'recheck' | 'none';

// What Escape or Enter does in a state; every other key does nothing.
export function dialogKeyAction(state: UpdateState, key: string): DialogAction {
  const shown = dialogStateOf(state);
  if (key === 'Escape') return shown === 'installing' ? 'none' : 'close';
  if (key !== 'Enter') return 'none';
  switch (shown) {
    case 'error':
    case 'available':
      return 'install';
    case 'check-failed':
      return 'recheck';
    case 'installing':
      return 'none';
    case 'checking':
    case 'up-to-date':
      return 'close';
  }
}

// Rounded to `decimals` with a tie going upwards.
function rounded(value: number, decimals: number): string {
  const scale = 10 ** decimals;
  return (Math.round(value * scale) / scale).toFixed(decimals);
}

export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${rounded(bytes / 1024, 0)} KB`;
  return `${rounded(bytes / (1024 * 1024), 1)} MB`;
}

// A whole percent capped at 100, or null when no positive length was announced.
export function updatePercent(
  downloaded: number | undefined,
  total: number | null | undefined,
): number | null {
  if (typeof total !== 'number' || total <= 0) return null;
  return Math.min(100, Math.round(((downloaded ?? 0) / total) * 100));
}

export function updateStatusText(state: UpdateState): string {
  if (state.phase === 'installing') return 'Installing update...';
  if (state.phase === 'done') return 'Restarting...';
  const percent = updatePercent(state.downloaded, state.total);
  if (percent !== null)
    return `Downloading... ${percent}% (${formatBytes(state.downloaded ?? 0)} / ${formatBytes(state.total as number)})`;
  return `Downloading... ${formatBytes(state.downloaded ?? 0)}`;
}

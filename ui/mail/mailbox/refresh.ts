// The refresh a change asks for: the list, the labels and the inbox count read again a second
// after the last change, so changes within a second share one.
import type { MailboxCore } from './core';

export const refreshDebounceMs = 1_000;

export interface Refresh {
  schedule(): void;
  cancel(): void;
}

export function createRefresh(core: MailboxCore, refreshNow: () => void): Refresh {
  let refreshTimer: ReturnType<typeof setTimeout> | undefined;
  return {
    schedule: () => {
      if (core.disposed) return;
      if (refreshTimer !== undefined) clearTimeout(refreshTimer);
      refreshTimer = setTimeout(() => {
        refreshTimer = undefined;
        refreshNow();
      }, refreshDebounceMs);
    },
    cancel: () => {
      if (refreshTimer !== undefined) clearTimeout(refreshTimer);
      refreshTimer = undefined;
    },
  };
}

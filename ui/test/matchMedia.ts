// jsdom has no matchMedia. This one answers "(prefers-color-scheme: dark)" from a switch the test
// controls and sends change events when it flips; other queries never match.
const darkQuery = '(prefers-color-scheme: dark)';

type Listener = (event: MediaQueryListEvent) => void;

let systemDark = true;
const listeners = new Set<Listener>();

export function setSystemDark(dark: boolean): void {
  if (dark === systemDark) return;
  systemDark = dark;
  for (const listener of [...listeners]) {
    listener({ matches: dark, media: darkQuery } as MediaQueryListEvent);
  }
}

export function systemSchemeListenerCount(): number {
  return listeners.size;
}

export function resetMatchMedia(): void {
  systemDark = true;
  listeners.clear();
}

export function installMatchMedia(target: Window): void {
  target.matchMedia = (query: string) => {
    const isDark = query === darkQuery;
    return {
      media: query,
      get matches() {
        return isDark && systemDark;
      },
      onchange: null,
      addEventListener: (_type: string, listener: Listener) => isDark && listeners.add(listener),
      removeEventListener: (_type: string, listener: Listener) => listeners.delete(listener),
      addListener: (listener: Listener) => isDark && listeners.add(listener),
      removeListener: (listener: Listener) => listeners.delete(listener),
      dispatchEvent: () => false,
    } as unknown as MediaQueryList;
  };
}

// Page tests run against the fake core behind the bridge, in UTC, with a controllable system
// colour scheme. Each test starts with a fresh core model, empty storage and no painted theme.
import { beforeEach, vi } from 'vitest';
import { fake } from './fake';
import fakeCoreSource from './fakeCore.js?raw';
import { installEditorDom } from './editorDom';
import { installMatchMedia, resetMatchMedia } from './matchMedia';

process.env.TZ = 'UTC';

new Function(fakeCoreSource)();

// Testing Library drains the microtasks after each user-event action with a zero timeout, which
// fake timers hold until advanced; it advances them itself only through a global `jest`.
(globalThis as { jest?: unknown }).jest = {
  advanceTimersByTime: (ms: number) => vi.advanceTimersByTime(ms),
};

if (typeof window !== 'undefined') {
  installMatchMedia(window);
  installEditorDom();
  // jsdom lays nothing out and has no ResizeObserver; the panel groups and open menus build one.
  window.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

beforeEach(() => {
  fake().reset();
  if (typeof window === 'undefined') return;
  resetMatchMedia();
  localStorage.clear();
  document.documentElement.removeAttribute('style');
});

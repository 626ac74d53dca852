// Page tests run against the fake core behind the bridge, in UTC, with a controllable system
// colour scheme. Each test starts with a fresh core model, empty storage and no painted theme.
import { beforeEach } from 'vitest';
import { fake } from './fake';
import fakeCoreSource from './fakeCore.js?raw';
import { installEditorDom } from './editorDom';
import { installMatchMedia, resetMatchMedia } from './matchMedia';

process.env.TZ = 'UTC';

new Function(fakeCoreSource)();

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

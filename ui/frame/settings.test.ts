import { describe, expect, it, vi } from 'vitest';
import {
  applyTheme,
  loadSettings,
  profileInitials,
  resolveTheme,
  saveSettings,
  settingsKey,
} from './settings';
import { setSystemDark } from '../test/matchMedia';

const defaults = { theme: 'dark', messageOrder: 'newest' };

describe('loadSettings', () => {
  it.each([
    ['nothing stored', null],
    ['empty text', ''],
    ['broken JSON', '{'],
    ['null', 'null'],
    ['a number', '5'],
    ['a string', '"light"'],
    ['an array', '[1]'],
  ])('gives exactly the defaults for %s', (_what, stored) => {
    if (stored !== null) localStorage.setItem(settingsKey, stored);
    const settings = loadSettings();
    expect(settings).toStrictEqual(defaults);
    expect(Object.keys(settings)).not.toContain('0');
  });

  it.each([
    ['{"theme":"light"}', { theme: 'light', messageOrder: 'newest' }],
    ['{"messageOrder":"oldest"}', { theme: 'dark', messageOrder: 'oldest' }],
    ['{"theme":"sepia","messageOrder":7}', { theme: 'sepia', messageOrder: 7 }],
  ])('overlays the stored object %s on the defaults', (stored, want) => {
    localStorage.setItem(settingsKey, stored);
    expect(loadSettings()).toStrictEqual(want);
  });

  it('gives the defaults when storage cannot be read', () => {
    const read = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('SecurityError');
    });
    try {
      expect(loadSettings()).toStrictEqual(defaults);
    } finally {
      read.mockRestore();
    }
  });

  it('saves the settings first, in order, and carries unknown keys along', () => {
    localStorage.setItem(settingsKey, '{"x":1,"theme":"system"}');
    saveSettings(loadSettings());
    expect(localStorage.getItem(settingsKey)).toBe(
      '{"theme":"system","messageOrder":"newest","x":1}',
    );
  });
});

describe('themes', () => {
  it.each([
    ['dark', true, 'dark'],
    ['light', true, 'light'],
    ['system', true, 'dark'],
    ['system', false, 'light'],
    ['sepia', false, 'sepia'],
  ])('resolveTheme(%s) with the system dark=%s gives %s', (theme, dark, want) => {
    setSystemDark(dark);
    expect(resolveTheme(theme)).toBe(want);
  });

  it.each([
    ['light', '#f7f7f4', 'rgba(0, 0, 0, 0.4)'],
    ['dark', '#13120a', 'rgba(255, 255, 255, 0.45)'],
    ['sepia', '#13120a', 'rgba(255, 255, 255, 0.45)'],
  ])('applyTheme(%s) sets the 15 properties inline on <html>', (name, bg, kbdColor) => {
    applyTheme(name);
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--bg')).toBe(bg);
    expect(style.getPropertyValue('--kbd-color')).toBe(kbdColor);
    expect(style.length).toBe(15);
  });
});

describe('profileInitials', () => {
  it.each([
    ['Ann  Lee', 'AL'],
    ['ann lee', 'AL'],
    ['Mary Ann Lee', 'MA'],
    ['Cher', 'C'],
    ['', ''],
    [undefined, ''],
  ])('%s → %s', (name, want) => expect(profileInitials(name)).toBe(want));
});

// The page's settings state, without React: the settings one frame shows and changes, and the
// theme in effect on this page, painted on <html> and following the system scheme while the setting
// is "system".
import { useLayoutEffect, useState, useSyncExternalStore } from 'react';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { setIfChanged } from '../shell/storeChange';
import {
  applyTheme,
  followSystemScheme,
  loadSettings,
  resolveTheme,
  saveSettings,
  type AppSettings,
  type SettingKey,
} from './settings';

// The theme setting in effect on this page. The boot-time follower of the system scheme reads it
// rather than storage, so a choice counts even when storage refused to keep it.
let currentTheme: string | null = null;

function paintTheme(theme: string): void {
  currentTheme = theme;
  applyTheme(resolveTheme(theme));
}

// Paints the stored theme before the first account screen shows, and follows the system scheme
// while the setting is "system".
export function paintStoredTheme(): () => void {
  paintTheme(loadSettings().theme);
  if (currentTheme !== 'system') return () => {};
  return followSystemScheme(() => currentTheme === 'system');
}

export interface SettingsData {
  settings: AppSettings;
}

export interface SettingsActions {
  // A save that storage refuses is logged; the new value stays in effect for this page load.
  updateSetting(key: SettingKey, value: string): void;
}

export type SettingsStore = Pick<StoreApi<SettingsData>, 'getState' | 'subscribe'> & {
  actions: SettingsActions;
  // Paints the theme and repaints on each change of it or, while it is "system", of the system
  // scheme; the function it gives stops both.
  start(): () => void;
};

// Read from storage when made: each frame starts from what is stored.
export function createSettingsStore(): SettingsStore {
  const store = createStore<SettingsData>(() => ({ settings: loadSettings() }));

  const updateSetting = (key: SettingKey, value: string) => {
    const next = { ...store.getState().settings, [key]: value };
    if (key === 'theme') currentTheme = value;
    try {
      saveSettings(next);
    } catch (error) {
      console.error('settings: could not save', error);
    }
    setIfChanged(store, { settings: next });
  };

  const start = () => {
    let stopFollowing = () => {};
    const paint = (theme: string) => {
      stopFollowing();
      stopFollowing = () => {};
      paintTheme(theme);
      if (theme === 'system') stopFollowing = followSystemScheme(() => true);
    };
    let painted = store.getState().settings.theme;
    paint(painted);
    const unsubscribe = store.subscribe(({ settings }) => {
      if (settings.theme === painted) return;
      painted = settings.theme;
      paint(painted);
    });
    return () => {
      unsubscribe();
      stopFollowing();
    };
  };

  return {
    getState: store.getState,
    subscribe: store.subscribe,
    actions: { updateSetting },
    start,
  };
}

export interface SettingsState {
  settings: AppSettings;
  updateSetting: (key: SettingKey, value: string) => void;
}

// The settings of the main frame: a store of its own, started before the frame is painted.
export function useSettings(): SettingsState {
  const [store] = useState(createSettingsStore);
  useLayoutEffect(() => store.start(), [store]);
  const { settings } = useSyncExternalStore(store.subscribe, store.getState);
  return { settings, updateSetting: store.actions.updateSetting };
}

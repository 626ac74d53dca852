// The page's own preferences (theme, message order) in local storage and the two colour themes;
// their state lives in `settingsStore.ts`.
import { initialsOf } from '../shell/initials';

export type ThemeSetting = 'dark' | 'light' | 'system';
export type MessageOrder = 'newest' | 'oldest';

// Stored values are not validated: an unknown one is kept and saved back unchanged; an unknown
// theme paints dark, and the settings view marks no choice for it.
export interface AppSettings {
  theme: ThemeSetting | string;
  messageOrder: MessageOrder | string;
  [other: string]: unknown;
}

export type SettingKey = 'theme' | 'messageOrder';

export const settingsKey = 'inbox-settings';

const defaults: AppSettings = { theme: 'dark', messageOrder: 'newest' };

export type ThemeProperties = Readonly<Record<`--${string}`, string>>;

export const darkTheme: ThemeProperties = {
  '--bg': '#13120a',
  '--bg-subtle': '#1b1912',
  '--bg-hover': '#23221a',
  '--bg-active': '#2c2b22',
  '--border': '#2a2920',
  '--text': '#edecec',
  '--text-secondary': '#8a8980',
  '--text-muted': '#5c5b52',
  '--accent': '#5a9bf0',
  '--unread': '#f5f5f0',
  '--starred': '#e6b828',
  '--danger': '#ef4444',
  '--kbd-bg': 'rgba(255, 255, 255, 0.08)',
  '--kbd-color': 'rgba(255, 255, 255, 0.45)',
  '--kbd-border': 'rgba(255, 255, 255, 0.1)',
};

export const lightTheme: ThemeProperties = {
  '--bg': '#f7f7f4',
  '--bg-subtle': '#f2f1ee',
  '--bg-hover': '#edece8',
  '--bg-active': '#e7e6e1',
  '--border': '#dddcd7',
  '--text': '#26251e',
  '--text-secondary': '#6e6d65',
  '--text-muted': '#a09f97',
  '--accent': '#2563eb',
  '--unread': '#1a1912',
  '--starred': '#b8930a',
  '--danger': '#dc2626',
  '--kbd-bg': 'rgba(0, 0, 0, 0.05)',
  '--kbd-color': 'rgba(0, 0, 0, 0.4)',
  '--kbd-border': 'rgba(0, 0, 0, 0.1)',
};

export const themeOptions = [
  { value: 'dark', label: 'Dark' },
  { value: 'light', label: 'Light' },
  { value: 'system', label: 'System' },
] as const satisfies readonly { value: ThemeSetting; label: string }[];

export const messageOrderOptions = [
  { value: 'newest', label: 'Newest first' },
  { value: 'oldest', label: 'Oldest first' },
] as const satisfies readonly { value: MessageOrder; label: string }[];

export type SettingsSection = 'account' | 'keyboard';

export const settingsSections = [
  { id: 'account', label: 'Account' },
  { id: 'keyboard', label: 'Keyboard shortcuts' },
] as const satisfies readonly { id: SettingsSection; label: string }[];

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Unreadable storage or text gives the defaults; only a JSON object overlays them (spreading a
// string or an array would add keys "0", "1", …).
export function loadSettings(): AppSettings {
  let text: string | null;
  try {
    text = localStorage.getItem(settingsKey);
  } catch {
    return { ...defaults };
  }
  if (!text) return { ...defaults };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ...defaults };
  }
  return isPlainObject(parsed) ? { ...defaults, ...parsed } : { ...defaults };
}

export function saveSettings(settings: AppSettings): void {
  localStorage.setItem(settingsKey, JSON.stringify(settings));
}

const darkSchemeQuery = '(prefers-color-scheme: dark)';

export function resolveTheme(theme: string): string {
  if (theme !== 'system') return theme;
  return window.matchMedia(darkSchemeQuery).matches ? 'dark' : 'light';
}

// Inline properties on <html> win over the style sheet's dark :root values.
export function applyTheme(name: string): void {
  const properties = name === 'light' ? lightTheme : darkTheme;
  const style = document.documentElement.style;
  for (const [property, value] of Object.entries(properties)) style.setProperty(property, value);
}

// Repaints on every change of the system scheme while `stillSystem()` holds; the first change
// after it stops holding removes the listener. Returns the removal for unmounting.
export function followSystemScheme(stillSystem: () => boolean): () => void {
  const query = window.matchMedia(darkSchemeQuery);
  const onChange = () => {
    if (!stillSystem()) {
      query.removeEventListener('change', onChange);
      return;
    }
    applyTheme(resolveTheme('system'));
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

// The account's name parts at single spaces only; no name, no initials.
export function profileInitials(name: string | null | undefined): string {
  return name ? initialsOf(name, { wordsAt: 'space' }) : '';
}

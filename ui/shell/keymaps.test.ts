import { describe, expect, it } from 'vitest';
import type { Keymap } from './keys';
import * as allKeymaps from './keymaps';
import { shortcutHelpRows, viewHints, viewKeymaps } from './keymaps';

interface Press {
  key: string;
  meta: boolean;
}

const glyphs: Record<string, string> = {
  '↑': 'arrowup',
  '↓': 'arrowdown',
  '→': 'arrowright',
  '←': 'arrowleft',
  '↩': 'enter',
};

// The key presses a chip or help key names, read as a person reads them.
function pressesNamed(text: string): Press[] {
  const meta = text.startsWith('Ctrl+');
  const named = meta ? text.slice('Ctrl+'.length) : text;
  if (/^esc$/i.test(named)) return [{ key: 'escape', meta }];
  if (named === 'Enter') return [{ key: 'enter', meta }];
  return [...named].map((char) => ({
    key: glyphs[char] ?? char.toLowerCase(),
    meta,
  }));
}

const binds = (keymaps: readonly Keymap[], { key, meta }: Press) =>
  keymaps.some((keymap) =>
    keymap.some((binding) => binding.keys.includes(key) && (binding.meta ?? false) === meta),
  );

const views = Object.entries(viewKeymaps) as [keyof typeof viewKeymaps, readonly Keymap[]][];
const hintsOfView = (view: keyof typeof viewKeymaps) =>
  view in viewHints ? viewHints[view as keyof typeof viewHints] : [];

describe.each(views)('the %s view', (view, keymaps) => {
  it('names only bound keys in its hints, and hints every bound key with a label', () => {
    const hints = hintsOfView(view);
    for (const hint of hints) {
      for (const press of pressesNamed(hint.key))
        expect(binds(keymaps, press), `${view}: hint ${hint.key} ${hint.label}`).toBe(true);
    }
    const labelled = keymaps.flatMap((keymap) => keymap.filter((binding) => binding.label));
    expect(hints.map((hint) => hint.label)).toStrictEqual(labelled.map((binding) => binding.label));
    expect(new Set(hints.map((hint) => hint.key)).size, 'one chip per hint').toBe(hints.length);
  });

  it('binds each key press to one binding only', () => {
    const presses = keymaps.flatMap((keymap) =>
      keymap.flatMap((binding) => binding.keys.map((key) => `${binding.meta ? '⌘' : ''}${key}`)),
    );
    expect(presses.length).toBe(new Set(presses).size);
  });
});

// Every keymap the module exports, found by shape, so a new view's keys are held to the help too.
const keymapsByName = Object.entries(allKeymaps as Record<string, unknown>).filter(
  (entry): entry is [string, Keymap] =>
    Array.isArray(entry[1]) &&
    entry[1].every(
      (binding: unknown) =>
        typeof binding === 'object' && binding !== null && 'id' in binding && 'keys' in binding,
    ),
);
const helpPresses = shortcutHelpRows.flatMap((row) => row.keys.flatMap(pressesNamed));
const inHelp = (key: string, meta: boolean) =>
  helpPresses.some((press) => press.key === key && press.meta === meta);

describe('the keyboard shortcuts settings', () => {
  it('name only keys some view binds', () => {
    const bound = keymapsByName.map(([, keymap]) => keymap);
    expect(shortcutHelpRows.length).toBeGreaterThan(0);
    for (const row of shortcutHelpRows) {
      for (const text of row.keys) {
        for (const press of pressesNamed(text))
          expect(binds(bound, press), `${row.description}: ${text}`).toBe(true);
      }
    }
  });

  it.each(['frameKeys', 'listKeys', 'readerKeys', 'composerKeys', 'agentHomeKeys'])(
    'see the keymap %s',
    (name) => expect(keymapsByName.map(([found]) => found)).toContain(name),
  );

  it.each(keymapsByName)('list a key of every binding of %s', (name, keymap) => {
    const missing = keymap
      .filter((binding) => !binding.keys.some((key) => inHelp(key, binding.meta ?? false)))
      .map((binding) => `${name}.${binding.id}`);
    expect(missing).toEqual([]);
  });
});

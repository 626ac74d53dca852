import { describe, expect, it } from 'vitest';
import type { Keymap } from './keys';
import {
  composerKeys,
  frameKeys,
  listKeys,
  readerKeys,
  shortcutHelpRows,
  viewHints,
  viewKeymaps,
} from './keymaps';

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
  if (/^esc$/i.test(text)) return [{ key: 'escape', meta: false }];
  if (text === 'Enter') return [{ key: 'enter', meta: false }];
  const meta = text.startsWith('⌘');
  return [...(meta ? text.slice(1) : text)].map((char) => ({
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

describe('the keyboard shortcuts settings', () => {
  it('name keys of the list, the reader, the frame or the composer', () => {
    const shown = [listKeys, readerKeys, frameKeys, composerKeys];
    expect(shortcutHelpRows.length).toBeGreaterThan(0);
    for (const row of shortcutHelpRows) {
      for (const text of row.keys) {
        for (const press of pressesNamed(text))
          expect(binds(shown, press), `${row.description}: ${text}`).toBe(true);
      }
    }
  });
});

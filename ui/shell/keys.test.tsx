import { fireEvent, render } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { isTypingTarget, selectionAfterRemoval, useShortcuts, type ShortcutMap } from './keys';

function Keys({ map, enabled }: { map: ShortcutMap; enabled?: boolean }) {
  useShortcuts(map, enabled);
  return (
    <div>
      <input aria-label="input" />
      <textarea aria-label="textarea" />
      <select aria-label="select" />
      <div aria-label="editable" contentEditable="true" suppressContentEditableWarning />
      <div aria-label="not editable" contentEditable="false" suppressContentEditableWarning />
      <button type="button">plain</button>
      <a href="#here">link</a>
      <div role="menu">
        <div role="menuitem" tabIndex={-1}>
          item
        </div>
      </div>
      <div aria-label="card" tabIndex={0} onKeyDown={(event) => event.preventDefault()} />
      <div aria-label="row" tabIndex={0} />
      <section aria-label="waiting card" tabIndex={-1} data-owns-keys="">
        <button type="button">answer</button>
      </section>
    </div>
  );
}

function press(target: Element | Window, init: KeyboardEventInit) {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  fireEvent(target, event);
  return event;
}

describe('useShortcuts', () => {
  it.each(['input', 'textarea', 'select', 'editable'])('ignores keys typed in %s', (label) => {
    const handler = vi.fn<() => void>();
    const view = render(<Keys map={{ k: handler, escape: handler }} />);
    press(view.getByLabelText(label), { key: 'k' });
    press(view.getByLabelText(label), { key: 'Escape' });
    expect(handler).not.toHaveBeenCalled();
  });

  it('takes keys on an element whose contenteditable is not "true"', () => {
    const handler = vi.fn<() => void>();
    const view = render(<Keys map={{ k: handler }} />);
    press(view.getByLabelText('not editable'), { key: 'k' });
    expect(handler).toHaveBeenCalledOnce();
  });

  it.each([
    ['plain k on k', { key: 'k' }, 'plain', true],
    ['Ctrl+K on a plain k', { key: 'k', ctrlKey: true }, 'plain', false],
    ['⌘K on a plain k', { key: 'k', metaKey: true }, 'plain', false],
    ['Shift+E on a plain e', { key: 'E', shiftKey: true }, 'plain', true],
    ['Alt+k on a plain k', { key: 'k', altKey: true }, 'plain', true],
    ['Ctrl+K on a meta spec', { key: 'k', ctrlKey: true }, 'meta', true],
    ['⌘K on a meta spec', { key: 'K', metaKey: true }, 'meta', true],
    ['plain k on a meta spec', { key: 'k' }, 'meta', false],
    ['Shift+# on a shift spec', { key: '#', shiftKey: true }, 'shift', true],
    ['# without Shift on a shift spec', { key: '#' }, 'shift', false],
    ['Ctrl+# on a shift spec', { key: '#', shiftKey: true, ctrlKey: true }, 'shift', true],
    ['Shift+# on a plain #', { key: '#', shiftKey: true }, 'plain', true],
  ] as const)('%s fires: %s', (_what, init, kind, fires) => {
    const handler = vi.fn<() => void>();
    const key = init.key.toLowerCase();
    const map: ShortcutMap =
      kind === 'plain'
        ? { [key]: handler }
        : { [key]: { handler, meta: kind === 'meta', shift: kind === 'shift' } };
    render(<Keys map={map} />);
    const event = press(window, init);
    expect(handler).toHaveBeenCalledTimes(fires ? 1 : 0);
    expect(event.defaultPrevented).toBe(fires);
  });

  it.each([
    ['Enter on a button', 'plain', 'Enter', false],
    ['Space on a button', 'plain', ' ', false],
    ['Enter on a link', 'link', 'Enter', false],
    ['Enter on a menu item', 'item', 'Enter', false],
    ['a letter in an open menu', 'item', 'e', false],
    ['a key a focused card handled', 'card', 'e', false],
    ['a letter on a button', 'plain', 'e', true],
    ['Escape on a button', 'plain', 'Escape', true],
    ['Enter on a focusable row that is no control', 'row', 'Enter', true],
    ['Enter on a card that owns its keys', 'waiting card', 'Enter', false],
    ['a letter on a card that owns its keys', 'waiting card', 'e', false],
    ['a letter on a button inside such a card', 'answer', 'e', false],
  ])('%s reaches the keymap: %s', (_what, name, key, fires) => {
    const handler = vi.fn<() => void>();
    const view = render(
      <Keys map={{ enter: handler, ' ': handler, e: handler, escape: handler }} />,
    );
    const target = view.queryByLabelText(name) ?? view.getByText(name);
    press(target, { key });
    expect(handler).toHaveBeenCalledTimes(fires ? 1 : 0);
  });

  it('leaves keys outside the map alone', () => {
    render(<Keys map={{ k: () => {} }} />);
    expect(press(window, { key: 'j' }).defaultPrevented).toBe(false);
  });

  it('registers no listener while disabled and removes it on unmount', () => {
    const add = vi.spyOn(window, 'addEventListener');
    const handler = vi.fn<() => void>();
    const view = render(<Keys map={{ k: handler }} enabled={false} />);
    expect(add.mock.calls.filter(([type]) => type === 'keydown')).toHaveLength(0);
    press(window, { key: 'k' });
    view.rerender(<Keys map={{ k: handler }} enabled />);
    press(window, { key: 'k' });
    view.unmount();
    press(window, { key: 'k' });
    expect(handler).toHaveBeenCalledOnce();
    add.mockRestore();
  });

  it('lets two maps both see a key, and a new map replaces the handlers', () => {
    const first = vi.fn();
    const second = vi.fn();
    const replaced = vi.fn();
    const view = render(
      <>
        <Keys map={{ e: first }} />
        <Keys map={{ e: second }} />
      </>,
    );
    press(window, { key: 'e' });
    view.rerender(
      <>
        <Keys map={{ e: replaced }} />
        <Keys map={{ e: second }} />
      </>,
    );
    press(window, { key: 'e' });
    expect([first.mock.calls.length, second.mock.calls.length, replaced.mock.calls.length]).toEqual(
      [1, 2, 1],
    );
  });
});

describe('a held Super key', () => {
  it.each(['Meta', 'OS', 'Super'])(
    'counts as ⌘ from its %s keydown to its keyup, and not after a blur',
    (name) => {
      const plain = vi.fn<() => void>();
      const meta = vi.fn<() => void>();
      render(<Keys map={{ e: plain, k: { meta: true, handler: meta } }} />);
      press(window, { key: name });
      press(window, { key: 'e' });
      press(window, { key: 'k' });
      expect(plain).not.toHaveBeenCalled();
      expect(meta).toHaveBeenCalledOnce();
      fireEvent(window, new KeyboardEvent('keyup', { key: name }));
      press(window, { key: 'e' });
      expect(plain).toHaveBeenCalledOnce();
      press(window, { key: name });
      fireEvent(window, new FocusEvent('blur'));
      press(window, { key: 'e' });
      expect(plain).toHaveBeenCalledTimes(2);
    },
  );
});

describe('selectionAfterRemoval', () => {
  it.each([
    [2, 5, 2],
    [4, 5, 3],
    [0, 1, 0],
    [0, 2, 0],
    [1, 2, 0],
  ])('removing row %i of %i selects %i', (index, count, expected) => {
    expect(selectionAfterRemoval(index, count)).toBe(expected);
  });
});

describe('isTypingTarget', () => {
  const make = (html: string, doc: Document = document) => {
    const host = doc.createElement('div');
    host.innerHTML = html;
    return host.firstElementChild;
  };
  it.each([
    ['<input>', true],
    ['<textarea></textarea>', true],
    ['<select></select>', true],
    ['<div contenteditable="true"></div>', true],
    ['<div contenteditable=""></div>', false],
    ['<p></p>', false],
  ])('%s → %s', (html, editable) => {
    expect(isTypingTarget(make(html))).toBe(editable);
  });

  // The mail's frame is a document of its own: its fields are no `Element` of the page's window.
  it('knows the fields of another document', () => {
    const frame = document.createElement('iframe');
    document.body.append(frame);
    const doc = frame.contentDocument!;
    expect(make('<input>', doc) instanceof Element).toBe(false);
    expect([make('<input>', doc), make('<p></p>', doc)].map(isTypingTarget)).toEqual([true, false]);
    frame.remove();
  });

  it('is false for what is not an element', () =>
    expect([null, window, document].map(isTypingTarget)).toEqual([false, false, false]));
});

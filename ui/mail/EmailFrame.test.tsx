import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EmailFrame } from './EmailFrame';
import { framePieces, openingPieces } from './htmlPieces';
import { press, type Press } from '../test/keyPresses';

// Long cells keep the node count, and so the cleaning time of the test's DOM, small.
const tables = (count: number) =>
  Array.from(
    { length: count },
    (_, i) => `<table><tr><td>cell ${i}.${'x'.repeat(300)}</td></tr></table>`,
  ).join('');
const cellsOf = (html: string) => [...html.matchAll(/cell \d+\./g)].map((match) => match[0]);
const frame = () => screen.getByTitle('Email content') as HTMLIFrameElement;

// Fires the frame's load in the commit that adds it, before the frame's passive effects run, as a
// busy machine's engine may.
function LoadsInTheCommit() {
  useLayoutEffect(() => {
    // jsdom lays nothing out: the frame's document is given a height of its own.
    const frameWindow = frame().contentWindow as (Window & typeof globalThis) | null;
    vi.spyOn(frameWindow!.HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(300);
    fireEvent.load(frame());
  }, []);
  return null;
}

afterEach(() => vi.restoreAllMocks());

describe('EmailFrame', () => {
  it('shows a mail with deferred images whose frame loaded before its passive effects ran', async () => {
    render(
      <>
        <EmailFrame html={'<p>hello</p><img src="https://images.test/a.png" alt="">'} />
        <LoadsInTheCommit />
      </>,
    );
    const inner = () => document.querySelector('.email-frame-inner') as HTMLElement;
    await waitFor(() => expect(inner().style.opacity).toBe('1'), { timeout: 10_000 });
  });

  it('shows an ordinary mail whole in its frame as it renders', () => {
    const html = tables(100);
    render(<EmailFrame html={html} />);
    for (const cell of cellsOf(html)) expect(frame().srcdoc).toContain(`>${cell}`);
  });

  it('opens a clipped mail with a small part, then adds the rest of its first piece by itself', async () => {
    const html = tables(2_000);
    const [first, second] = framePieces(html);
    const [head, ...rest] = openingPieces(first, true);
    render(<EmailFrame html={html} />);
    expect(screen.queryByTitle('Email content')).toBeNull();
    await waitFor(() => expect(frame().srcdoc).toContain(`>${cellsOf(head).at(-1)}`));
    expect(frame().srcdoc).not.toContain(`>${cellsOf(rest[0])[0]}`);

    fireEvent.load(frame());
    const shown = () => frame().contentDocument?.body.textContent ?? '';
    await waitFor(() => expect(shown()).toContain(cellsOf(first).at(-1)), { timeout: 20_000 });
    for (const cell of cellsOf(rest.join(''))) expect(shown()).toContain(cell);
    expect(shown()).not.toContain(cellsOf(second)[0]);
  });

  describe('a key pressed inside the mail', () => {
    const loadedFrame = () => {
      const onShortcut = vi.fn();
      render(<EmailFrame html="<p>hello</p>" onShortcut={onShortcut} />);
      fireEvent.load(frame());
      return { onShortcut, body: frame().contentDocument!.body };
    };

    it.each<[string, Press, string[]]>([
      ['a plain e is passed up', { init: { key: 'e' } }, ['e']],
      ['Super+E on X11 is not', { init: { key: 'e' }, withSuper: true }, []],
      ['⌘+E is not', { init: { key: 'e', metaKey: true } }, []],
      ['Ctrl+E is not', { init: { key: 'e', ctrlKey: true } }, []],
      ['Alt+E is not', { init: { key: 'e', altKey: true } }, []],
    ])('%s', (_name, keyPress, passed) => {
      const { onShortcut, body } = loadedFrame();
      press(body, keyPress);
      expect(onShortcut.mock.calls.map(([key]) => key)).toStrictEqual(passed);
    });

    it('passes a plain e up again once Super is let go, or its keyup is lost to a blur', () => {
      const { onShortcut, body } = loadedFrame();
      const frameWindow = frame().contentWindow!;
      press(body, { init: { key: 'e' }, withSuper: true });
      press(body, { init: { key: 'e' } });
      expect(onShortcut.mock.calls).toStrictEqual([['e']]);

      fireEvent.keyDown(frameWindow, { key: 'Meta' });
      press(body, { init: { key: 'e' } });
      expect(onShortcut.mock.calls).toStrictEqual([['e']]);
      fireEvent.blur(frameWindow);
      press(body, { init: { key: 'e' } });
      expect(onShortcut.mock.calls).toStrictEqual([['e'], ['e']]);
    });

    it('leaves Enter and Space on a focused link to the link, and gives the panel Enter elsewhere', () => {
      const onShortcut = vi.fn();
      render(
        <EmailFrame
          html='<p>hi</p><a href="https://example.test/">go</a>'
          onShortcut={onShortcut}
        />,
      );
      fireEvent.load(frame());
      const doc = frame().contentDocument!;
      // jsdom loads no inline source: the frame's document is given the mail's link by hand.
      doc.body.innerHTML = '<p>hi</p><a href="https://example.test/">go</a>';
      for (const key of ['Enter', ' '])
        expect(fireEvent.keyDown(doc.querySelector('a')!, { key })).toBe(true);
      expect(onShortcut).not.toHaveBeenCalled();
      fireEvent.keyDown(doc.body, { key: 'Enter' });
      expect(onShortcut.mock.calls).toStrictEqual([['enter']]);
    });

    // The reader passes no callback: the page's own keymaps hear the press.
    describe('in the reader', () => {
      const heard: KeyboardEvent[] = [];
      const listen = (event: KeyboardEvent) => {
        heard.push(event);
        if (event.key === 'e') event.preventDefault();
      };
      afterEach(() => {
        window.removeEventListener('keydown', listen);
        heard.length = 0;
      });
      const readerFrame = () => {
        window.addEventListener('keydown', listen);
        render(
          <EmailFrame html='<p>hi</p><a href="https://example.test/">go</a><input aria-label="f">' />,
        );
        fireEvent.load(frame());
        const doc = frame().contentDocument!;
        doc.body.innerHTML =
          '<p>hi</p><a href="https://example.test/">go</a><input aria-label="f">';
        return doc;
      };

      it.each<[string, boolean, (doc: Document) => Element, KeyboardEventInit]>([
        ['e on the text', true, (doc) => doc.body, { key: 'e' }],
        ['Escape on the text', true, (doc) => doc.body, { key: 'Escape' }],
        ['Ctrl+K on a link', true, (doc) => doc.querySelector('a')!, { key: 'k', ctrlKey: true }],
        ['Enter on a link (it opens)', false, (doc) => doc.querySelector('a')!, { key: 'Enter' }],
        ['a letter in a field', false, (doc) => doc.querySelector('input')!, { key: 'e' }],
        ['Alt+E', false, (doc) => doc.body, { key: 'e', altKey: true }],
      ])('%s: passed up: %s', (_name, passed, target, init) => {
        const doc = readerFrame();
        const kept = fireEvent.keyDown(target(doc), init);
        expect(heard.map(({ key, ctrlKey }) => ({ key, ctrlKey }))).toStrictEqual(
          passed ? [{ key: init.key, ctrlKey: init.ctrlKey ?? false }] : [],
        );
        // A press the page took is no longer the mail's.
        expect(kept).toBe(!(passed && init.key === 'e'));
      });
    });
  });

  it("shows the real target of the hovered or focused link, not the link's text", () => {
    render(
      <EmailFrame html='<p>x</p><a href="https://evil.test/pay"><b>https://bank.test</b></a>' />,
    );
    fireEvent.load(frame());
    const doc = frame().contentDocument!;
    doc.body.innerHTML = '<a href="https://evil.test/pay"><b>https://bank.test</b></a>';
    const link = doc.querySelector('a')!;
    const shown = () => screen.queryByRole('status')?.textContent ?? null;
    fireEvent.mouseOver(link.firstElementChild!);
    expect(shown()).toBe('https://evil.test/pay');
    fireEvent.mouseOut(link, { relatedTarget: doc.body });
    expect(shown()).toBeNull();
    fireEvent.focusIn(link);
    expect(shown()).toBe('https://evil.test/pay');
    fireEvent.focusOut(link, { relatedTarget: null });
    expect(shown()).toBeNull();

    // SVG anchors and image-map areas open too, so they show where they go.
    doc.body.innerHTML =
      '<svg><a id="svg" href="https://evil.test/svg"><text id="in">x</text></a></svg>' +
      '<map name="m"><area id="area" shape="default" href="https://evil.test/area"></map>';
    fireEvent.mouseOver(doc.getElementById('in')!);
    expect(shown()).toBe('https://evil.test/svg');
    fireEvent.mouseOver(doc.getElementById('area')!);
    expect(shown()).toBe('https://evil.test/area');
  });
});

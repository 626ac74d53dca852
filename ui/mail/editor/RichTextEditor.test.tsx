import { act, render, screen, waitFor, within } from '@testing-library/react';
import type { Editor } from '@tiptap/core';
import { createRef } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { paste, pressKey, typeText } from '../../test/editorDom';
import { press } from '../../test/keyPresses';
import { recordContact } from '../stores';
import {
  RichTextEditor,
  type RichTextEditorHandle,
  type RichTextEditorProps,
} from './RichTextEditor';

// The suggestion lists appear a microtask after their trigger.
const settle = () => act(async () => {});

function renderEditor(props: RichTextEditorProps = {}) {
  const ref = createRef<RichTextEditorHandle>();
  const view = render(<RichTextEditor ref={ref} {...props} />);
  const editor = ref.current!.editor as Editor;
  return { ref, editor, ...view };
}

async function typeInto(editor: Editor, text: string) {
  act(() => typeText(editor, text));
  await settle();
}

const options = () => screen.queryAllByRole('option').map((row) => row.textContent);
const selectedOption = () =>
  screen.queryAllByRole('option').find((row) => row.getAttribute('aria-selected') === 'true')
    ?.textContent;

describe('the editor keys', () => {
  it('Ctrl or Meta+Enter sends and leaves the document as it was; Escape goes to the owner', async () => {
    const onSend = vi.fn();
    const onEscape = vi.fn();
    const { editor } = renderEditor({ onSend, onEscape });
    await typeInto(editor, 'Hi');
    for (const modifier of [{ ctrlKey: true }, { metaKey: true }])
      pressKey(editor, 'Enter', modifier);
    expect(onSend).toHaveBeenCalledTimes(2);
    expect(editor.getHTML()).toBe('<p>Hi</p>');
    expect(pressKey(editor, 'Escape')).toBe(false);
    expect(onEscape).toHaveBeenCalledTimes(1);
  });

  it('Shift+Enter breaks the line, and plain text keeps breaks and blank lines between blocks', async () => {
    const { editor, ref } = renderEditor();
    await typeInto(editor, 'a');
    act(() => void pressKey(editor, 'Enter', { shiftKey: true }));
    await typeInto(editor, 'b');
    act(() => void pressKey(editor, 'Enter'));
    await typeInto(editor, 'c');
    expect(editor.getHTML()).toBe('<p>a<br>b</p><p>c</p>');
    expect(ref.current!.getText()).toBe('a\nb\n\nc');
  });

  it('plain text keeps list markers and link targets of what the editor holds', async () => {
    const { editor, ref } = renderEditor({
      initialContent:
        '<p>Agenda:</p><ol><li>Menu<ul><li>Wine</li></ul></li><li>Seats</li></ol>' +
        '<p>See <a href="https://example.org/menu">the menu</a></p>',
    });
    await typeInto(editor, 'Our ');
    expect(ref.current!.getText()).toBe(
      'Our Agenda:\n\n1. Menu\n   - Wine\n2. Seats\n\nSee the menu <https://example.org/menu>',
    );
  });

  it.each([
    ['slash', '/'],
    ['mention', '@'],
  ])(
    'with the %s menu open, Escape and Ctrl+Enter reach the owner and pick nothing',
    async (_m, trigger) => {
      recordContact('ann@x.com', 'Ann');
      const onSend = vi.fn();
      const onEscape = vi.fn();
      const { editor } = renderEditor({ onSend, onEscape });
      await typeInto(editor, trigger);
      expect(options().length).toBeGreaterThan(0);
      act(() => void pressKey(editor, 'Enter', { ctrlKey: true }));
      act(() => void pressKey(editor, 'Escape'));
      expect([onSend.mock.calls.length, onEscape.mock.calls.length]).toStrictEqual([1, 1]);
      expect(editor.getHTML()).toBe(`<p>${trigger}</p>`);
    },
  );

  it('with the mention menu open, Super+Enter on X11 sends and picks nothing', async () => {
    recordContact('ann@x.com', 'Ann');
    const onSend = vi.fn();
    const { editor } = renderEditor({ onSend });
    await typeInto(editor, '@');
    expect(options().length).toBeGreaterThan(0);
    act(() => press(editor.view.dom, { init: { key: 'Enter' }, withSuper: true }));
    expect(onSend).toHaveBeenCalledTimes(1);
    expect(editor.getHTML()).toBe('<p>@</p>');
  });

  it('restyles and rewires the same editor when its props change', () => {
    const first = vi.fn();
    const second = vi.fn();
    const { editor, rerender, ref } = renderEditor({ onSend: first, minHeight: 200 });
    expect(editor.view.dom.getAttribute('style')).toBe(
      'min-height: 200px; outline: none; padding: 10px 12px;',
    );
    rerender(<RichTextEditor ref={ref} onSend={second} minHeight={300} />);
    expect(ref.current!.editor).toBe(editor);
    expect(editor.view.dom.style.minHeight).toBe('300px');
    pressKey(editor, 'Enter', { ctrlKey: true });
    expect([first.mock.calls.length, second.mock.calls.length]).toStrictEqual([0, 1]);
  });

  it('reports content at creation, so a body-only draft is not clean', async () => {
    const onContentChange = vi.fn();
    renderEditor({ initialContent: '<p>kept</p>', onContentChange });
    await waitFor(() => expect(onContentChange).toHaveBeenCalledWith(true));
  });
});

describe('the slash menu', () => {
  it.each([
    ['/', 12],
    ['/he', 3],
    ['/HE', 3],
    ['/xyz', 0],
  ])('typing %j lists %i commands', async (typed, count) => {
    const { editor } = renderEditor();
    await typeInto(editor, typed);
    expect(options()).toHaveLength(count);
    if (count === 0) expect(screen.getByText('No results')).toBeInTheDocument();
  });

  it('opens only where the block starts with the slash', async () => {
    const { editor } = renderEditor();
    await typeInto(editor, 'abc /');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('wraps ArrowUp to the last row, and a pick replaces the typed command', async () => {
    const { editor } = renderEditor();
    await typeInto(editor, '/');
    act(() => void pressKey(editor, 'ArrowUp'));
    expect(selectedOption()).toMatch(/^Horizontal Rule/);
    act(() => void pressKey(editor, 'ArrowDown'));
    expect(selectedOption()).toMatch(/^Heading 1/);
    await typeInto(editor, 'he');
    act(() => void pressKey(editor, 'ArrowDown'));
    act(() => void pressKey(editor, 'Enter'));
    await settle();
    expect(editor.getHTML()).toBe('<h2></h2><p></p>');
    expect(document.querySelector('.suggestion-popup')).toBeNull();
    // The menu is gone: Enter splits blocks again.
    await typeInto(editor, 'T');
    act(() => void pressKey(editor, 'Enter'));
    expect(editor.getHTML()).toBe('<h2>T</h2><p></p><p></p>');
  });
});

describe('the mention menu', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    for (let i = 0; i < 10; i++) {
      vi.setSystemTime(1000 + i);
      recordContact(`p${i}@example.com`, i === 9 ? 'EXtra Person' : '');
    }
    vi.setSystemTime(2000);
    recordContact('zed@z.org', 'Rex Exley');
    recordContact('other@z.org', 'Nobody');
    vi.useRealTimers();
  });

  it('lists at most 8 contacts matching the address or the name in any case, newest first', async () => {
    const { editor } = renderEditor();
    await typeInto(editor, '@ex');
    expect(options()).toStrictEqual([
      'Rex Exleyzed@z.org',
      'EXtra Personp9@example.com',
      ...[8, 7, 6, 5, 4, 3].map((i) => `p${i}@example.com`),
    ]);
    act(() => void pressKey(editor, 'ArrowUp'));
    expect(selectedOption()).toBe('Rex Exleyzed@z.org');
  });

  it.each([
    [
      '@rex',
      '<a target="_blank" rel="noopener noreferrer nofollow" href="mailto:zed@z.org">Rex Exley</a> ',
    ],
    [
      '@p3',
      '<a target="_blank" rel="noopener noreferrer nofollow" href="mailto:p3@example.com">p3@example.com</a> ',
    ],
  ])('picking %j inserts the linked name and a blank, then types unlinked', async (typed, html) => {
    const { editor } = renderEditor();
    await typeInto(editor, `Hi ${typed}`);
    act(() => void pressKey(editor, 'Enter'));
    await settle();
    await typeInto(editor, 'x');
    expect(editor.getHTML()).toBe(`<p>Hi ${html}x</p>`);
    expect(document.querySelector('.suggestion-popup')).toBeNull();
  });

  it('shows a hostile contact name as text', async () => {
    recordContact('h@x.com', '<img src=x onerror=alert(1)>');
    const { editor } = renderEditor();
    await typeInto(editor, '@h');
    expect(document.querySelector('img')).toBeNull();
    act(() => void pressKey(editor, 'Enter'));
    expect(editor.getHTML()).not.toContain('<img');
    expect(editor.getText()).toContain('<img src=x onerror=alert(1)>');
  });

  it('leaves no pop-up behind when the editor goes away', async () => {
    const { editor, unmount } = renderEditor();
    await typeInto(editor, '@ex');
    expect(document.querySelector('.suggestion-popup')).not.toBeNull();
    unmount();
    await act(() => new Promise((done) => setTimeout(done, 5)));
    expect(document.querySelector('.suggestion-popup')).toBeNull();
  });

  it('ends the menu when its text is deleted', async () => {
    const { editor } = renderEditor();
    await typeInto(editor, '@e');
    act(() => void editor.commands.clearContent(true));
    await settle();
    expect(document.querySelector('.suggestion-popup')).toBeNull();
  });
});

describe('pasting and links', () => {
  const linked = (href: string, text: string) =>
    `<a target="_blank" rel="noopener noreferrer nofollow" href="${href}">${text}</a>`;

  it.each([
    ['https://a.example/x', `<p>see ${linked('https://a.example/x', 'word')}</p>`],
    ['  MAILTO:b@c.d\n', `<p>see ${linked('MAILTO:b@c.d', 'word')}</p>`],
    ['HTTP://A.EXAMPLE', `<p>see ${linked('HTTP://A.EXAMPLE', 'word')}</p>`],
    ['javascript:alert(1)', '<p>see javascript:alert(1)</p>'],
    ['plain words', '<p>see plain words</p>'],
  ])('pasting %j over a selected word gives %j', (text, html) => {
    const { editor } = renderEditor({ initialContent: '<p>see word</p>' });
    act(() => void editor.commands.setTextSelection({ from: 5, to: 9 }));
    act(() => void paste(editor, { 'text/plain': text }));
    expect(editor.getHTML()).toBe(html);
  });

  it('a paste with no clipboard, or with nothing selected, goes on as usual', () => {
    const { editor } = renderEditor({ initialContent: '<p>ab</p>' });
    const event = new Event('paste', { bubbles: true, cancelable: true });
    expect(() => editor.view.dom.dispatchEvent(event)).not.toThrow();
    act(() => void editor.commands.setTextSelection(2));
    paste(editor, { 'text/plain': 'https://a.example/x' });
    expect(editor.getHTML()).toBe(
      `<p>a${linked('https://a.example/x', 'https://a.example/x')}b</p>`,
    );
  });

  it('a typed URL stays text', async () => {
    const { editor } = renderEditor();
    await typeInto(editor, 'go https://a.example now');
    expect(editor.getHTML()).toBe('<p>go https://a.example now</p>');
  });

  it.each([
    ['<p><a href="JavaScript:alert(1)">x</a></p>'],
    ['<p><a href=" javascript:alert(1)">x</a></p>'],
    ['<p><a href="data:text/html,hi">x</a></p>'],
    ['<p><a href="vbscript:x">x</a></p>'],
    ['<p>x<img src="y" onerror="alert(1)"></p>'],
  ])('hostile initial content %j leaves no trace', (initialContent) => {
    const { ref } = renderEditor({ initialContent });
    expect(ref.current!.getHTML()).toBe('<p>x</p>');
  });

  it.each([
    ['example.com/path', 'https://example.com/path'],
    ['  http://a.b  ', 'http://a.b'],
    ['HTTPS://A.B', 'HTTPS://A.B'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    ['MAILTO:a@b.c', 'https://MAILTO:a@b.c'],
    ['', null],
  ])('the toolbar link %j becomes %j', async (text, href) => {
    const user = (await import('@testing-library/user-event')).default.setup();
    const { editor } = renderEditor({
      initialContent: '<p><a href="http://old.example">word</a></p>',
    });
    act(() => void editor.commands.setTextSelection({ from: 1, to: 5 }));
    const toolbar = within(screen.getByRole('toolbar', { name: 'Formatting' }));
    await user.click(toolbar.getByRole('button', { name: 'Link (Ctrl+K)' }));
    const input = screen.getByRole('textbox', { name: 'Link' });
    expect(input).toHaveValue('http://old.example');
    await user.clear(input);
    if (text !== '') await user.type(input, text);
    await user.keyboard('{Enter}');
    expect(editor.getAttributes('link').href ?? null).toBe(href);
    expect(screen.queryByRole('textbox', { name: 'Link' })).toBeNull();
  });

  it.each([{ ctrlKey: true }, { metaKey: true }])(
    '%j+K opens the toolbar link input at the selection and types nothing',
    async (modifier) => {
      const { editor } = renderEditor({
        initialContent: '<p><a href="http://old.example">word</a></p>',
      });
      act(() => void editor.commands.setTextSelection({ from: 1, to: 5 }));
      act(() => void pressKey(editor, 'k', modifier));
      expect(screen.getByRole('textbox', { name: 'Link' })).toHaveValue('http://old.example');
      expect(editor.getHTML()).toContain('>word</a>');
    },
  );

  it('does not continue a link the cursor left, nor one whose text was deleted', async () => {
    const { editor } = renderEditor({ initialContent: '<p><a href="http://a.b">ab</a></p>' });
    act(() => void editor.commands.setTextSelection(3));
    await typeInto(editor, 'c');
    act(() => void editor.commands.setTextSelection({ from: 1, to: 4 }));
    act(() => void editor.commands.deleteSelection());
    await typeInto(editor, 'd');
    expect(editor.getHTML()).toBe('<p>d</p>');
  });
});

describe('placeholders', () => {
  it('shows "Heading" in an empty heading and the given text in an empty paragraph', () => {
    const { editor } = renderEditor({ placeholder: 'Write your reply...', autoFocus: true });
    expect(editor.view.dom.querySelector('p')?.dataset.placeholder).toBe('Write your reply...');
    act(() => void editor.commands.setNode('heading', { level: 1 }));
    expect(editor.view.dom.querySelector('h1')?.dataset.placeholder).toBe('Heading');
  });
});

import { fireEvent, render, screen } from '@testing-library/react';
import { useRef } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { pagedTop, usePageKeys } from './readerPaging';

describe('pagedTop', () => {
  const box = (scrollTop: number) => ({ scrollTop, clientHeight: 400, scrollHeight: 2000 });
  // Key, Shift, where the area is, where the press takes it.
  it.each([
    [' ', false, 0, 350],
    [' ', true, 1000, 650],
    ['PageDown', false, 1500, 1600],
    ['PageUp', false, 100, 0],
    ['Home', false, 900, 0],
    ['End', false, 0, 1600],
    ['ArrowDown', false, 0, null],
    ['a', false, 0, null],
  ])('%j (Shift %s) from %i goes to %s', (key, shift, from, to) => {
    expect(pagedTop(key, shift, box(from))).toBe(to);
  });

  it('stays at the top of a thread shorter than the area', () => {
    expect(pagedTop('End', false, { scrollTop: 0, clientHeight: 400, scrollHeight: 300 })).toBe(0);
  });
});

function Reader({ enabled = true }: { enabled?: boolean }) {
  const areaRef = useRef<HTMLDivElement>(null);
  usePageKeys(areaRef, enabled);
  return (
    <div ref={areaRef} data-testid="area">
      <button type="button">Download</button>
      <input aria-label="To" />
      <div contentEditable="true" suppressContentEditableWarning aria-label="Reply" />
    </div>
  );
}

function mountReader(enabled?: boolean) {
  render(<Reader enabled={enabled} />);
  const area = screen.getByTestId('area');
  Object.defineProperties(area, {
    clientHeight: { value: 400 },
    scrollHeight: { value: 2000 },
  });
  const scrollTo = vi.fn();
  area.scrollTo = scrollTo as unknown as typeof area.scrollTo;
  return scrollTo;
}

describe('the paging keys', () => {
  it('page the area from the page, also for a press passed on from the mail', () => {
    const scrollTo = mountReader();
    fireEvent.keyDown(document.body, { key: 'PageDown' });
    window.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', cancelable: true }));
    expect(scrollTo.mock.calls).toStrictEqual([[{ top: 350 }], [{ top: 350 }]]);
  });

  // Where the press is made, or with what held: the control's own, or no paging.
  it.each([
    ['Space on a button, its own press', () => screen.getByRole('button'), { key: ' ' }],
    ['End in a field', () => screen.getByRole('textbox', { name: 'To' }), { key: 'End' }],
    ['Space in the editor', () => screen.getByLabelText('Reply'), { key: ' ' }],
    ['Ctrl+End', () => document.body, { key: 'End', ctrlKey: true }],
    ['Alt+PageDown', () => document.body, { key: 'PageDown', altKey: true }],
  ])('leave %s alone', (_, target, init) => {
    const scrollTo = mountReader();
    fireEvent.keyDown(target(), init);
    expect(scrollTo).not.toHaveBeenCalled();
  });

  it('do nothing while off (a preview or a dialog holds the keys)', () => {
    const scrollTo = mountReader(false);
    fireEvent.keyDown(document.body, { key: 'PageDown' });
    expect(scrollTo).not.toHaveBeenCalled();
  });
});

describe('End', () => {
  // An area whose bottom moves as bodies come into view and grow, and whose scrollTo is real.
  function growingArea() {
    render(<Reader />);
    const area = screen.getByTestId('area');
    let height = 2000;
    Object.defineProperties(area, {
      clientHeight: { value: 400 },
      scrollHeight: { get: () => height },
    });
    area.scrollTo = (({ top }: ScrollToOptions) => {
      area.scrollTop = top ?? 0;
    }) as typeof area.scrollTo;
    return { area, grow: (to: number) => (height = to) };
  }
  const frames = async (count: number) => {
    for (let i = 0; i < count; i += 1) await new Promise(requestAnimationFrame);
  };

  it('keeps the thread at its bottom while the bodies it brought into view grow', async () => {
    const { area, grow } = growingArea();
    fireEvent.keyDown(document.body, { key: 'End' });
    expect(area.scrollTop).toBe(1600);
    grow(2600);
    await frames(2);
    expect(area.scrollTop).toBe(2200);
  });

  it.each([
    ['scrolls', (area: HTMLElement) => fireEvent.wheel(area)],
    ['presses another key', () => fireEvent.keyDown(document.body, { key: 'ArrowUp' })],
  ])('lets go once the user %s', async (_, letGo) => {
    const { area, grow } = growingArea();
    fireEvent.keyDown(document.body, { key: 'End' });
    letGo(area);
    grow(2600);
    await frames(2);
    expect(area.scrollTop).toBe(1600);
  });
});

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

import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';

import { ModalFrame } from './ModalFrame';

function Host({ removeOpenerOnClose = false }: { removeOpenerOnClose?: boolean }) {
  const [open, setOpen] = useState(false);
  const [opener, setOpener] = useState(true);
  const close = () => {
    if (removeOpenerOnClose) setOpener(false);
    setOpen(false);
  };
  return (
    <>
      {opener && (
        <textarea aria-label="Body" onKeyDown={(e) => e.key === 'Enter' && setOpen(true)} />
      )}
      <button type="button">Elsewhere</button>
      {open && (
        <ModalFrame label="Ask" zIndex={1} veil="none" onCancel={close}>
          <button type="button" onClick={close}>
            Cancel
          </button>
        </ModalFrame>
      )}
    </>
  );
}

describe('ModalFrame', () => {
  it('gives focus back to where it was when the dialog is cancelled, by Escape or by a button', async () => {
    render(<Host />);
    const body = screen.getByLabelText('Body');
    for (const cancel of [
      () => fireEvent.keyDown(window, { key: 'Escape' }),
      () => fireEvent.click(screen.getByText('Cancel')),
    ]) {
      body.focus();
      fireEvent.keyDown(body, { key: 'Enter' });
      await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
      expect(screen.getByRole('dialog').contains(document.activeElement)).toBe(true);
      act(cancel);
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(document.activeElement).toBe(body);
    }
  });

  it('leaves focus alone when what had it is gone', async () => {
    render(<Host removeOpenerOnClose />);
    const body = screen.getByLabelText('Body');
    body.focus();
    fireEvent.keyDown(body, { key: 'Enter' });
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    act(() => fireEvent.click(screen.getByText('Cancel')));
    expect(screen.queryByLabelText('Body')).toBeNull();
    expect(document.activeElement).toBe(document.body);
  });
});

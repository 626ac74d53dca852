import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ViewBoundary } from './ViewBoundary';

const failure = 'Something went wrong showing this view.';
let failing = true;
let mounts = 0;

function View() {
  const [mount] = useState(() => ++mounts);
  if (failing) throw new TypeError('doc.querySelectorAll is not a function');
  return <p>View mount {mount}</p>;
}

function Window({ resetKey }: { resetKey?: string }) {
  const [clicks, setClicks] = useState(0);
  return (
    <>
      <ViewBoundary view="reader" resetKey={resetKey}>
        <View />
      </ViewBoundary>
      <button type="button" onClick={() => setClicks(clicks + 1)}>
        Beside {clicks}
      </button>
    </>
  );
}

let logged: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  failing = true;
  mounts = 0;
  logged = vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => logged.mockRestore());

describe('a view that throws', () => {
  it('shows the notice in its place, logs the error, and leaves the rest working', async () => {
    const user = userEvent.setup();
    render(<Window />);
    expect(screen.getByRole('alert')).toHaveTextContent(failure);
    expect(logged).toHaveBeenCalledWith(
      'The reader view failed:',
      expect.objectContaining({ message: 'doc.querySelectorAll is not a function' }),
      expect.any(String),
    );
    await user.click(screen.getByRole('button', { name: 'Beside 0' }));
    expect(screen.getByRole('button', { name: 'Beside 1' })).toBeVisible();
    expect(screen.getByRole('alert')).toHaveTextContent(failure);
  });

  it('Retry mounts the view afresh; one that still throws shows the notice again', async () => {
    const user = userEvent.setup();
    render(<Window />);
    await user.click(screen.getByRole('button', { name: 'Retry' }));
    expect(screen.getByRole('alert')).toHaveTextContent(failure);
    failing = false;
    const before = mounts;
    await user.click(screen.getByRole('button', { name: 'Retry' }));
    expect(screen.getByText(`View mount ${before + 1}`)).toBeVisible();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows the view again once it is given something else to show', () => {
    const { rerender } = render(<Window resetKey="chat-1" />);
    expect(screen.getByRole('alert')).toHaveTextContent(failure);
    failing = false;
    rerender(<Window resetKey="chat-1" />);
    expect(screen.getByRole('alert')).toHaveTextContent(failure);
    rerender(<Window resetKey="chat-2" />);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText(/View mount/)).toBeVisible();
  });
});

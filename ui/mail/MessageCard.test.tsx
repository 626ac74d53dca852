import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { bodyPieceChars } from './htmlPieces';
import { MessageCard } from './MessageCard';
import { message, part } from './model/testMessages';

// The frame needs a layout engine; its own road is tested in the real window.
vi.mock('./EmailFrame', () => ({
  EmailFrame: ({ html }: { html: string }) => <div data-testid="email-frame">{html.length}</div>,
}));

const filler = (chars: number) => '<p>Some text of a newsletter.</p>'.repeat(chars / 33);

describe('a message card of a body longer than one piece', () => {
  it.each([
    [
      'in the first piece',
      `<a href="https://a.example/unsubscribe">Unsubscribe</a>${filler(4 * bodyPieceChars)}`,
    ],
    [
      'after the last table',
      `${filler(4 * bodyPieceChars)}<a href="https://a.example/unsubscribe">Unsubscribe</a>`,
    ],
  ])('finds its unsubscribe link %s', async (_where, html) => {
    render(<MessageCard message={message({ From: 'a@example.com' }, part('text/html', html))} />);
    // The pieces are read in tasks of their own; a busy machine may take longer than the default.
    const unsubscribe = await screen.findByRole(
      'button',
      { name: 'Unsubscribe' },
      { timeout: 30_000 },
    );
    expect(unsubscribe).toBeInTheDocument();
  });

  it('shows a long plain text up to one piece until the whole is asked for', () => {
    const text = `${'first line\n'.repeat(bodyPieceChars / 10)}THE END`;
    const { container } = render(
      <MessageCard message={message({ From: 'a@example.com' }, part('text/plain', text))} />,
    );
    const body = () => container.querySelector('.message-card-text')?.textContent ?? '';
    expect(body().length).toBeLessThanOrEqual(bodyPieceChars);
    expect(body()).not.toContain('THE END');
    fireEvent.click(screen.getByRole('button', { name: 'Show the whole message' }));
    expect(body()).toBe(text);
    expect(screen.queryByRole('button', { name: 'Show the whole message' })).toBeNull();
  });
});

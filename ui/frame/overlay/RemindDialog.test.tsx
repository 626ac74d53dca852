import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { RemindDialog } from './RemindDialog';

const selectedLabel = () => screen.getByRole('option', { selected: true }).firstChild?.firstChild;

describe('RemindDialog', () => {
  it('keeps the selected index while the row count stays, resets it when it changes', async () => {
    const user = userEvent.setup();
    render(<RemindDialog onRemind={() => {}} onClose={() => {}} />);
    await user.keyboard('2{ArrowDown}{ArrowDown}');
    expect(selectedLabel()?.textContent).toBe('2 weeks');
    // The text replaced at once, as a selection typed over does.
    const input = screen.getByRole('textbox', { name: 'Remind me' });
    fireEvent.change(input, { target: { value: '3' } });
    expect(selectedLabel()?.textContent).toBe('3 weeks');
    fireEvent.change(input, { target: { value: '1' } });
    expect(selectedLabel()?.textContent).toBe('1 hour');
  });

  it('answers the chosen wake time; with no rows shows the hint and Enter does nothing', async () => {
    const user = userEvent.setup();
    const onRemind = vi.fn();
    render(<RemindDialog onRemind={onRemind} onClose={() => {}} />);
    await user.keyboard('xyz{Enter}');
    expect(screen.getByText(/^Try "3 days"/)).toBeVisible();
    expect(onRemind).not.toHaveBeenCalled();
    const before = Date.now();
    await user.clear(screen.getByRole('textbox', { name: 'Remind me' }));
    await user.keyboard('{Enter}');
    const wake = onRemind.mock.calls[0][0] as number;
    expect(wake - before).toBeGreaterThanOrEqual(3_600_000 - 1000);
    expect(wake - before).toBeLessThanOrEqual(3_600_000 + 5000);
  });
});

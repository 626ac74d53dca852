import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { expect, it } from 'vitest';
import { RadioGroup } from './OptionRows';

const options = [
  { id: 'a', title: 'Alpha' },
  { id: 'b', title: 'Beta' },
  { id: 'c', title: 'Gamma' },
] as const;

function Groups({ start }: { start: 'a' | 'b' | 'c' | null }) {
  const [chosen, setChosen] = useState(start);
  return (
    <>
      <button type="button">before</button>
      <RadioGroup label="Letters" options={options} chosen={chosen} onChoose={setChosen} />
      <button type="button">after</button>
    </>
  );
}

const radio = (name: string) => screen.getByRole('radio', { name });
const checked = () =>
  screen
    .getAllByRole('radio')
    .filter((r) => r.getAttribute('aria-checked') === 'true')
    .map((r) => r.textContent);

it.each([
  ['the chosen option', 'b' as const, 'Beta'],
  ['the first option while none is chosen', null, 'Alpha'],
])('is one Tab stop, at %s', async (_, start, stop) => {
  const user = userEvent.setup();
  render(<Groups start={start} />);
  screen.getByRole('button', { name: 'before' }).focus();
  await user.tab();
  expect(document.activeElement).toBe(radio(stop));
  await user.tab();
  expect(document.activeElement).toBe(screen.getByRole('button', { name: 'after' }));
  await user.tab({ shift: true });
  expect(document.activeElement).toBe(radio(stop));
});

it('arrows choose the next or previous option round the ends, taking the focus along', async () => {
  const user = userEvent.setup();
  render(<Groups start="a" />);
  radio('Alpha').focus();
  // Each press, and the option chosen and focused after it.
  const steps: [string, string][] = [
    ['{ArrowDown}', 'Beta'],
    ['{ArrowRight}', 'Gamma'],
    ['{ArrowDown}', 'Alpha'],
    ['{ArrowUp}', 'Gamma'],
    ['{ArrowLeft}', 'Beta'],
  ];
  for (const [key, option] of steps) {
    await user.keyboard(key);
    expect([document.activeElement?.textContent, checked()], key).toStrictEqual([option, [option]]);
  }
  expect(screen.getAllByRole('radio').map((r) => r.tabIndex)).toStrictEqual([-1, 0, -1]);
});

import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { contactsKey, type Contact } from '../stores';
import { RecipientInput } from './RecipientInput';

// Most recent first, as the store keeps them.
const contacts: Contact[] = [
  { email: 'j@x.com', name: 'Doe, John', lastUsed: 9 },
  { email: 'ann@x.com', name: 'Ann Lee', lastUsed: 8 },
  ...[1, 2, 3, 4, 5, 6].map((i) => ({ email: `a${i}@x.com`, name: '', lastUsed: 8 - i })),
];

let user: ReturnType<typeof userEvent.setup>;
beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  localStorage.setItem(contactsKey, JSON.stringify(contacts));
});
afterEach(() => vi.useRealTimers());

function Field({ start = '', onKey }: { start?: string; onKey?: (key: string) => void }) {
  const [value, setValue] = useState(start);
  return (
    <>
      <RecipientInput
        value={value}
        onChange={setValue}
        placeholder="To"
        onKeyDown={(event) => onKey?.(event.key)}
      />
      <output data-testid="value">{value}</output>
      <button type="button">elsewhere</button>
    </>
  );
}

const value = () => screen.getByTestId('value').textContent;
const input = () => screen.getByRole('combobox', { name: 'To' });
const rows = () => screen.queryAllByRole('option').map((row) => row.textContent);
const highlighted = () =>
  screen.queryAllByRole('option').find((row) => row.getAttribute('aria-selected') === 'true')
    ?.textContent;

describe('typing addresses', () => {
  it.each([
    ['a@b.c ', 'a@b.c, ', 1],
    ['ann ', 'ann ', 0],
    ['ann,', 'ann', 0],
    ['J@X.COM,', '"Doe, John" <j@x.com>, ', 1],
    ['ann@x.com{Enter}', 'Ann Lee <ann@x.com>, ', 1],
    ['  pat@y.z{Enter}', 'pat@y.z, ', 1],
  ])('%j gives the field text %j with %i chips', async (typed, text, chips) => {
    render(<Field />);
    await user.type(input(), typed);
    expect(value()).toBe(text);
    expect(screen.queryAllByRole('button', { name: /^Remove/ })).toHaveLength(chips);
  });

  // Text that is no address stays where it was typed, said, and is never sent as a chip.
  const refusal = () => screen.queryByRole('alert')?.textContent ?? null;
  it.each<[string, (field: HTMLElement) => Promise<void> | void, string, number]>([
    ['Enter', () => user.type(input(), 'foo{Enter}'), 'foo', 0],
    ['a comma', () => user.type(input(), 'foo,'), 'foo', 0],
    [
      'leaving the field',
      async () => {
        await user.type(input(), 'foo');
        act(() => input().blur());
      },
      'foo',
      0,
    ],
    [
      'a paste among addresses',
      (field) => {
        fireEvent.change(field, { target: { value: 'a@b.c, foo, d@e.f, ' } });
      },
      'a@b.c, d@e.f, foo',
      2,
    ],
  ])('"foo" closed by %s is refused with a word', async (_how, close, text, chips) => {
    render(<Field />);
    await close(input());
    expect(value()).toBe(text);
    expect(screen.queryAllByRole('button', { name: /^Remove/ })).toHaveLength(chips);
    expect(refusal()).toBe('“foo” is not an email address');
    expect(input()).toHaveAttribute('aria-invalid', 'true');
    // Mending it takes the word away, and the address becomes a chip.
    await user.type(input(), '@x.com{Enter}');
    expect(refusal()).toBeNull();
    expect(value()).toMatch(/foo@x\.com, $/);
  });

  it('picking a contact whose name holds a comma makes one chip', async () => {
    render(<Field />);
    await user.type(input(), 'doe');
    await user.keyboard('{Enter}');
    expect(value()).toBe('"Doe, John" <j@x.com>, ');
    expect(screen.getAllByRole('button', { name: /^Remove/ })).toHaveLength(1);
    expect(screen.getByText('Doe, John')).toBeInTheDocument();
  });

  it('Backspace on an empty input drops the last chip, and edits typed text otherwise', async () => {
    render(<Field start="a@b.c, d@e.f, xy" />);
    await user.type(input(), '{Backspace}');
    expect(value()).toBe('a@b.c, d@e.f, x');
    await user.type(input(), '{Backspace}{Backspace}');
    expect(value()).toBe('a@b.c, ');
  });

  it('a chip removed with its button leaves the others and the typed text', async () => {
    render(<Field start="a@b.c, d@e.f, xy" />);
    await user.click(screen.getByRole('button', { name: 'Remove a@b.c' }));
    expect(value()).toBe('d@e.f, xy');
    expect(input()).toHaveFocus();
  });

  it('ignores keys while an input method is composing', () => {
    const onKey = vi.fn();
    render(<Field start="ann@x.com" onKey={onKey} />);
    fireEvent.keyDown(input(), { key: 'Enter', isComposing: true });
    expect(value()).toBe('ann@x.com');
    expect(onKey).not.toHaveBeenCalled();
  });
});

describe('suggestions', () => {
  it('offer at most 6, newest first, never an address already chosen', async () => {
    render(<Field start="a1@x.com, " />);
    await user.type(input(), 'x.com');
    expect(rows()).toStrictEqual([
      'Doe, John j@x.com',
      'Ann Lee ann@x.com',
      'a2@x.com',
      'a3@x.com',
      'a4@x.com',
      'a5@x.com',
    ]);
  });

  it('Down and Up wrap, Tab picks while open and moves on when closed', async () => {
    render(<Field />);
    await user.type(input(), 'x.com');
    await user.keyboard('{ArrowUp}');
    expect(highlighted()).toBe('a4@x.com');
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(highlighted()).toBe('Ann Lee ann@x.com');
    await user.keyboard('{Tab}');
    expect(value()).toBe('Ann Lee <ann@x.com>, ');
    expect(input()).toHaveFocus();
    await user.keyboard('{Tab}');
    expect(screen.getByRole('button', { name: 'elsewhere' })).toHaveFocus();
  });

  it('a mouse press picks without taking the focus from the input', async () => {
    render(<Field />);
    await user.type(input(), 'ann');
    await user.pointer({ keys: '[MouseLeft>]', target: screen.getByRole('option') });
    expect(value()).toBe('Ann Lee <ann@x.com>, ');
    expect(input()).toHaveFocus();
  });

  it('leaving the field makes a chip at once and closes the list 150 ms later', async () => {
    render(<Field />);
    await user.type(input(), 'ann@x');
    expect(rows()).toHaveLength(1);
    act(() => input().blur());
    expect(value()).toBe('ann@x, ');
    // The list stays for a click already on its way; there is no typed text left to suggest for,
    // so the next typing shows what the field still offers.
    fireEvent.change(input(), { target: { value: 'ann' } });
    act(() => vi.advanceTimersByTime(149));
    expect(rows()).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(rows()).toHaveLength(0);
  });

  it('the first Escape closes only the list, the next goes on to the owner, typing opens it again', async () => {
    const onKey = vi.fn();
    render(<Field onKey={onKey} />);
    await user.type(input(), 'ann');
    const escape = fireEvent.keyDown(input(), { key: 'Escape', cancelable: true });
    expect(escape, 'the press is taken').toBe(false);
    expect(rows()).toHaveLength(0);
    expect(onKey).not.toHaveBeenCalledWith('Escape');
    await user.keyboard('{Escape}');
    expect(onKey).toHaveBeenCalledWith('Escape');
    expect(input()).toHaveValue('ann');
    await user.keyboard('{Backspace}');
    expect(rows()).toStrictEqual(['Ann Lee ann@x.com']);
  });
});

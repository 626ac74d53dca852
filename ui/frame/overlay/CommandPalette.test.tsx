import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { CommandPalette, type CommandPaletteProps } from './CommandPalette';

function renderPalette(extra: Partial<CommandPaletteProps> = {}) {
  const props: CommandPaletteProps = {
    onNavigate: vi.fn(),
    onAgent: vi.fn(),
    onNewAgentChat: vi.fn(),
    onAgentChat: vi.fn(),
    onSearch: vi.fn(),
    onSettings: vi.fn(),
    onCompose: vi.fn(),
    onToggleTheme: vi.fn(),
    onCheckUpdate: vi.fn(),
    onClose: vi.fn(),
    ...extra,
  };
  render(<CommandPalette {...props} />);
  return props;
}

const selected = () => screen.getByRole('option', { selected: true }).textContent;

describe('CommandPalette', () => {
  it('moves within the rows from the input, never past either end, and runs the selection', async () => {
    const user = userEvent.setup();
    const props = renderPalette();
    const input = screen.getByRole('textbox', { name: 'Commands' });
    expect(input).toHaveFocus();
    await user.keyboard('{ArrowUp}');
    expect(selected()).toBe('Agent');
    await user.type(input, 'theme');
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(selected()).toBe('Toggle theme');
    await user.keyboard('{Enter}');
    expect(props.onToggleTheme).toHaveBeenCalledOnce();
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it('returns the selection to the first row when the filter changes', async () => {
    const user = userEvent.setup();
    renderPalette();
    await user.keyboard('{ArrowDown}{ArrowDown}');
    expect(selected()).toBe('Composec');
    await user.keyboard('s');
    expect(selected()).toBe('Search/');
  });

  it.each([
    ['Drafts', 'onNavigate', ['DRAFT']],
    ['Check for updates', 'onCheckUpdate', []],
    ['Search', 'onSearch', []],
  ] as const)('clicking %s calls %s', async (label, callback, args) => {
    const user = userEvent.setup();
    const props = renderPalette();
    await user.click(screen.getByRole('option', { name: new RegExp(`^${label}`) }));
    expect(props[callback]).toHaveBeenCalledWith(...args);
  });

  it('with nothing matching says so, and Enter does nothing; Escape asks to close', async () => {
    const user = userEvent.setup();
    const props = renderPalette();
    await user.keyboard('qqq');
    expect(screen.getByText('No matching commands')).toBeVisible();
    await user.keyboard('{Enter}{Escape}');
    expect(props.onClose).toHaveBeenCalledOnce();
    for (const fn of [props.onNavigate, props.onAgent, props.onCompose])
      expect(fn).not.toHaveBeenCalled();
  });

  it('a click on the backdrop closes, a click inside the panel does not', async () => {
    const user = userEvent.setup();
    const props = renderPalette();
    await user.click(screen.getByRole('dialog', { name: 'Commands' }));
    expect(props.onClose).not.toHaveBeenCalled();
    await user.click(document.querySelector('.list-overlay')!);
    expect(props.onClose).toHaveBeenCalledOnce();
  });
});

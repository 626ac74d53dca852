import { act, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { AppRoot } from './AppRoot';
import { SettingsPage } from './SettingsPage';
import { Avatar } from './sidebar/AccountSwitcher';
import { loadSettings, settingsKey } from './settings';
import { account, fake } from '../test/fake';
import { renderMailApp } from '../test/mailApp';
import { setSystemDark } from '../test/matchMedia';

vi.mock('../mail/mailbox/useMailbox', () => import('../test/mailbox'));

const ann = account('a', 'Ann Lee');

function paintedBg() {
  return document.documentElement.style.getPropertyValue('--bg');
}

function renderFrame() {
  return renderMailApp(ann);
}

async function openSettings() {
  await userEvent.click(screen.getByRole('button', { name: /^Account / }));
  await userEvent.click(screen.getByRole('menuitem', { name: 'Settings' }));
}

function chosen(group: string) {
  return within(screen.getByRole('region', { name: group }))
    .getAllByRole('button')
    .filter((button) => button.getAttribute('aria-pressed') === 'true')
    .map((button) => button.textContent);
}

describe('SettingsPage Escape', () => {
  it.each([
    ['elsewhere', true, false, 1],
    ['in a text field', true, true, 0],
    ['while a dialog takes the keys', false, false, 0],
  ])(
    'Escape pressed %s (hook on: %s, in a field: %s) closes %i times',
    (_where, enabled, inField, closes) => {
      const onClose = vi.fn();
      render(
        <>
          <input aria-label="field" />
          <SettingsPage
            activeSection="account"
            profile={null}
            settings={loadSettings()}
            onUpdateSetting={() => {}}
            onClose={onClose}
            onLogout={() => {}}
            shortcutsEnabled={enabled}
          />
        </>,
      );
      const target = inField ? screen.getByLabelText('field') : document.body;
      fireEvent.keyDown(target, { key: 'Escape' });
      expect(onClose).toHaveBeenCalledTimes(closes);
    },
  );

  it('reopens on Account after closing from another section', async () => {
    renderFrame();
    await openSettings();
    await userEvent.click(screen.getByRole('button', { name: 'Keyboard shortcuts' }));
    expect(screen.getByRole('heading', { name: 'Keyboard shortcuts' })).toBeVisible();
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('navigation', { name: 'Settings' })).toBeNull();
    await openSettings();
    expect(screen.getByRole('heading', { name: 'Account' })).toBeVisible();
  });
});

describe('settings choices', () => {
  it('marks the defaults and writes nothing until a button is pressed', async () => {
    renderFrame();
    await openSettings();
    expect(chosen('Theme')).toStrictEqual(['Dark']);
    expect(chosen('Message order in threads')).toStrictEqual(['Newest first']);
    expect(localStorage.getItem(settingsKey)).toBeNull();
  });

  it('marks no theme for an unknown stored one and paints dark', async () => {
    localStorage.setItem(settingsKey, '{"theme":"sepia"}');
    renderFrame();
    await openSettings();
    expect(chosen('Theme')).toStrictEqual([]);
    expect(paintedBg()).toBe('#13120a');
  });

  it('stores the whole record in order', async () => {
    localStorage.setItem(settingsKey, '{"theme":"light"}');
    renderFrame();
    await openSettings();
    await userEvent.click(screen.getByRole('button', { name: 'Oldest first' }));
    expect(localStorage.getItem(settingsKey)).toBe('{"theme":"light","messageOrder":"oldest"}');
    expect(chosen('Message order in threads')).toStrictEqual(['Oldest first']);
  });

  it('still paints and marks a choice that storage refuses to keep', async () => {
    const write = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      renderFrame();
      await openSettings();
      await userEvent.click(screen.getByRole('button', { name: 'Light' }));
      expect(paintedBg()).toBe('#f7f7f4');
      expect(chosen('Theme')).toStrictEqual(['Light']);
    } finally {
      write.mockRestore();
      logged.mockRestore();
    }
  });

  it('follows the system scheme only while "System" is chosen', async () => {
    setSystemDark(false);
    renderFrame();
    await openSettings();
    await userEvent.click(screen.getByRole('button', { name: 'System' }));
    expect(paintedBg()).toBe('#f7f7f4');
    act(() => setSystemDark(true));
    expect(paintedBg()).toBe('#13120a');
    await userEvent.click(screen.getByRole('button', { name: 'Light' }));
    act(() => setSystemDark(false));
    act(() => setSystemDark(true));
    expect(paintedBg()).toBe('#f7f7f4');
  });

  it("stops the start's system follower once another theme is chosen, even unsaved", async () => {
    localStorage.setItem(settingsKey, '{"theme":"system"}');
    fake().reset({ accounts: [ann] });
    render(<AppRoot />);
    await screen.findByText(ann.email);
    act(() => setSystemDark(false));
    expect(paintedBg()).toBe('#f7f7f4');
    act(() => setSystemDark(true));
    expect(paintedBg()).toBe('#13120a');
    const write = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      await openSettings();
      await userEvent.click(screen.getByRole('button', { name: 'Dark' }));
      act(() => setSystemDark(false));
      expect(paintedBg()).toBe('#13120a');
    } finally {
      write.mockRestore();
      logged.mockRestore();
    }
  });
});

describe('an account picture that fails to load', () => {
  const picture = 'https://pictures.example/ann.png';
  it.each([
    [
      'the settings card',
      () => (
        <SettingsPage
          activeSection="account"
          profile={{ email: 'ann@x.y', name: 'Ann Lee', picture }}
          settings={loadSettings()}
          onUpdateSetting={() => {}}
          onClose={() => {}}
          onLogout={() => {}}
        />
      ),
    ],
    ['the account card', () => <Avatar picture={picture} name="Ann Lee" size={28} />],
  ])('shows the initials in %s, not a broken image', (_, view) => {
    const { container } = render(view());
    const image = container.querySelector(`img[src="${picture}"]`);
    expect(image).not.toBeNull();
    fireEvent.error(image as Element);
    expect(container.querySelector('img')).toBeNull();
    expect(screen.getByText('AL')).toBeInTheDocument();
  });
});

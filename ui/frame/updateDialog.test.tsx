import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fake } from '../test/fake';
import { UpdateDialog } from './UpdateDialog';
import {
  dialogKeyAction,
  dialogStateOf,
  formatBytes,
  updatePercent,
  updateStatusText,
  type UpdateState,
} from './updateDialog';
import { createUpdateFlow, useUpdateState } from './updateFlow';

const checking: UpdateState = { checking: true, available: false, installing: false };
const checkFailed: UpdateState = {
  checking: false,
  available: false,
  installing: false,
  checkError: 'Update check failed: HTTP 500',
};
const available: UpdateState = {
  checking: false,
  available: true,
  version: '0.1.25',
  currentVersion: '0.1.24',
  installing: false,
};
const installing = (phase: 'downloading' | 'installing' | 'done'): UpdateState => ({
  ...available,
  installing: true,
  phase,
  downloaded: 10,
  total: 100,
});
const failed: UpdateState = { ...available, phase: 'error', error: 'Update failed' };
const upToDate: UpdateState = {
  checking: false,
  available: false,
  version: '0.1.24',
  installing: false,
};

describe('formatBytes', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [2560, '3 KB'],
    [1024 * 1024 - 1, '1024 KB'],
    [1024 * 1024, '1.0 MB'],
    [2 * 1024 * 1024, '2.0 MB'],
    [5 * 1024 * 1024, '5.0 MB'],
    [1.25 * 1024 * 1024, '1.3 MB'],
  ])('%d → %s', (bytes, text) => expect(formatBytes(bytes)).toBe(text));
});

describe('updatePercent', () => {
  it.each([
    [40, 100, 40],
    [undefined, 100, 0],
    [150, 100, 100],
    [1, 3, 33],
    [1, 200, 1],
    [5, 0, null],
    [5, null, null],
    [5, undefined, null],
  ])('%s of %s → %s', (downloaded, total, percent) =>
    expect(updatePercent(downloaded, total)).toBe(percent),
  );
});

describe('updateStatusText', () => {
  it.each([
    [
      { phase: 'downloading', downloaded: 2 * 1024 * 1024, total: 5 * 1024 * 1024 },
      'Downloading... 40% (2.0 MB / 5.0 MB)',
    ],
    [{ phase: 'downloading', downloaded: 3000, total: null }, 'Downloading... 3 KB'],
    [{ phase: 'downloading', downloaded: 500, total: 0 }, 'Downloading... 500 B'],
    [{ phase: 'downloading' }, 'Downloading... 0 B'],
    [{ phase: 'installing', downloaded: 5, total: 5 }, 'Installing update...'],
    [{ phase: 'done', downloaded: 5, total: 5 }, 'Restarting...'],
  ] as const)('%o → %s', (fields, text) =>
    expect(updateStatusText({ ...available, installing: true, ...fields })).toBe(text),
  );
});

describe('the dialog states and keys', () => {
  it.each([
    ['checking', checking, 'checking', 'close', 'close', true],
    ['check failed', checkFailed, 'check-failed', 'close', 'recheck', true],
    ['available', available, 'available', 'close', 'install', true],
    ['downloading', installing('downloading'), 'installing', 'none', 'none', false],
    ['installing', installing('installing'), 'installing', 'none', 'none', false],
    ['restarting', installing('done'), 'installing', 'none', 'none', false],
    ['error', failed, 'error', 'close', 'install', true],
    ['up to date', upToDate, 'up-to-date', 'close', 'close', true],
  ] as const)('%s', (_name, state, shown, escape, enter, overlayCloses) => {
    expect(dialogStateOf(state)).toBe(shown);
    expect(dialogKeyAction(state, 'Escape')).toBe(escape);
    expect(dialogKeyAction(state, 'Enter')).toBe(enter);
    expect(dialogKeyAction(state, 'a')).toBe('none');

    const onClose = vi.fn();
    const onInstall = vi.fn();
    const onRecheck = vi.fn();
    render(
      <UpdateDialog {...state} onClose={onClose} onInstall={onInstall} onRecheck={onRecheck} />,
    );
    fireEvent.keyDown(window, { key: 'Enter' });
    const pressed = { close: onClose, install: onInstall, recheck: onRecheck, none: null }[enter];
    for (const handler of [onClose, onInstall, onRecheck])
      expect(handler).toHaveBeenCalledTimes(handler === pressed ? 1 : 0);

    onClose.mockClear();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.mouseDown(document.querySelector('.modal-veil') as Element);
    expect(onClose).toHaveBeenCalledTimes(overlayCloses ? 2 : 0);
  });

  it.each([
    [checking, ['Checking for updates...', 'Please wait'], []],
    [
      checkFailed,
      ['Could not check for updates', 'Update check failed: HTTP 500'],
      ['Close', 'Retry'],
    ],
    [
      available,
      ['Update available', 'Version 0.1.25 is ready to install.', 'Currently on v0.1.24'],
      ['Later', 'Install & restart'],
    ],
    [installing('downloading'), ['Downloading... 10% (10 B / 100 B)'], []],
    [failed, ['Update available', 'Update failed'], ['Close', 'Retry']],
    [upToDate, ['Tallowmere is up to date', 'Version 0.1.24'], ['OK']],
  ])('shows its texts and buttons %#', (state, texts, buttons) => {
    render(
      <UpdateDialog {...state} onClose={() => {}} onInstall={() => {}} onRecheck={() => {}} />,
    );
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.queryAllByRole('button').map((b) => b.textContent)).toEqual(buttons);
  });

  it('leaves out "Currently on v" when the running version is empty', () => {
    render(
      <UpdateDialog
        {...available}
        currentVersion=""
        onClose={() => {}}
        onInstall={() => {}}
        onRecheck={() => {}}
      />,
    );
    expect(screen.queryByText(/Currently on/)).toBeNull();
  });

  it('shows the check error in red and the bar without a length as indeterminate', () => {
    const { unmount } = render(
      <UpdateDialog
        {...checkFailed}
        onClose={() => {}}
        onInstall={() => {}}
        onRecheck={() => {}}
      />,
    );
    expect(screen.getByRole('alert')).toHaveStyle({ color: 'rgb(239, 68, 68)', fontSize: '12px' });
    unmount();
    render(
      <UpdateDialog
        {...installing('downloading')}
        total={null}
        onClose={() => {}}
        onInstall={() => {}}
        onRecheck={() => {}}
      />,
    );
    expect(document.querySelector('.update-fill-indeterminate')).not.toBeNull();
    expect(screen.getByText('Downloading... 10 B')).toBeInTheDocument();
  });
});

// The frame's flow over the fake core: the store and the dialog as the mail frame wires them.
function Flow() {
  const [flow] = useState(createUpdateFlow);
  const update = useUpdateState(flow);
  return (
    <>
      <button type="button" onClick={flow.checkForUpdates}>
        check
      </button>
      {update && (
        <UpdateDialog
          {...update}
          onInstall={flow.startUpdateInstall}
          onRecheck={flow.checkForUpdates}
          onClose={flow.closeUpdate}
        />
      )}
    </>
  );
}

describe('the update flow', () => {
  beforeEach(() => vi.resetModules());

  it('offers the update, shows the bar, then "Restarting..."', async () => {
    fake().update({ manifest: { version: '0.1.25' }, contentLength: 2048, chunks: [1024, 1024] });
    render(<Flow />);
    fireEvent.click(screen.getByText('check'));
    expect(screen.getByText('Checking for updates...')).toBeInTheDocument();
    fireEvent.click(await screen.findByText('Install & restart'));
    expect(await screen.findByText('Restarting...')).toBeInTheDocument();
  });

  it('shows a failed check with its reason, and Retry checks again', async () => {
    fake().update({ manifest: 'Update check failed: HTTP 500' });
    render(<Flow />);
    fireEvent.click(screen.getByText('check'));
    expect(await screen.findByText('Could not check for updates')).toBeInTheDocument();
    expect(screen.getByText('Update check failed: HTTP 500')).toBeInTheDocument();
    fake().update({ manifest: null });
    fireEvent.click(screen.getByText('Retry'));
    expect(await screen.findByText('Tallowmere is up to date')).toBeInTheDocument();
    expect(screen.getByText('Version 0.1.24')).toBeInTheDocument();
  });

  it('stays closed when the dialog was closed during the check', async () => {
    fake().update({ manifest: { version: '0.1.25' } });
    const held = fake().hold('plugin:updater|check');
    render(<Flow />);
    fireEvent.click(screen.getByText('check'));
    await held.reached;
    fireEvent.keyDown(window, { key: 'Escape' });
    held.release();
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('applies only the latest of two checks', async () => {
    fake().update({ manifest: { version: '0.1.25' } });
    const held = fake().hold('plugin:updater|check');
    render(<Flow />);
    fireEvent.click(screen.getByText('check'));
    await held.reached;
    fake().update({ manifest: null });
    fireEvent.click(screen.getByText('check'));
    expect(await screen.findByText('Tallowmere is up to date')).toBeInTheDocument();
    held.release();
    await act(() => new Promise((resolve) => setTimeout(resolve, 20)));
    expect(screen.getByText('Tallowmere is up to date')).toBeInTheDocument();
  });

  it('a failed install shows its reason; Retry restarts the bar at the next "Started"', async () => {
    fake().update({
      manifest: { version: '0.1.25' },
      contentLength: 100,
      chunks: [40, 60],
      failAt: 1,
      failWith: 'The update is signed with a different key',
    });
    render(<Flow />);
    fireEvent.click(screen.getByText('check'));
    fireEvent.click(await screen.findByText('Install & restart'));
    expect(
      await screen.findByText('The update is signed with a different key'),
    ).toBeInTheDocument();
    const held = fake().hold('plugin:updater|download_and_install');
    fake().update({ manifest: { version: '0.1.25' }, contentLength: 100, chunks: [10] });
    fireEvent.keyDown(window, { key: 'Enter' });
    await held.reached;
    // Until the next "Started" the bar keeps where the failed try ended.
    expect(screen.getByText('Downloading... 40% (40 B / 100 B)')).toBeInTheDocument();
    held.release();
    expect(await screen.findByText('Restarting...')).toBeInTheDocument();
  });

  it('a failed restart after "Restarting..." ends in the error block, which closes', async () => {
    fake().update({
      manifest: { version: '0.1.25' },
      restartFails: 'Cannot restart: the program is missing',
    });
    render(<Flow />);
    fireEvent.click(screen.getByText('check'));
    fireEvent.click(await screen.findByText('Install & restart'));
    expect(await screen.findByText('Cannot restart: the program is missing')).toBeInTheDocument();
    fireEvent.click(screen.getByText('Close'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

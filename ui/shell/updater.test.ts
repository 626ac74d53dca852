import { beforeEach, describe, expect, it, vi } from 'vitest';
import { commandsCalled, fake } from '../test/fake';
import type { UpdateProgress } from './updater';

// pendingUpdate lives for the page's life: each test gets a fresh copy of the module.
async function updater() {
  return import('./updater');
}

beforeEach(() => vi.resetModules());

async function progressOf(install: (report: (p: UpdateProgress) => void) => Promise<void>) {
  const reports: UpdateProgress[] = [];
  await install((p) => reports.push(p));
  return reports;
}

describe('checkForUpdate', () => {
  it.each([
    ['nothing newer', null, { available: false }, null],
    [
      'an update with notes',
      { version: '0.1.25', body: 'Fixes' },
      { available: true, version: '0.1.25', body: 'Fixes' },
      { rid: 1, version: '0.1.25', body: 'Fixes' },
    ],
    [
      'an update without notes',
      { version: '0.2.0-rc.1' },
      { available: true, version: '0.2.0-rc.1' },
      { rid: 1, version: '0.2.0-rc.1' },
    ],
    [
      'a failed check, with the reason',
      'Update check failed: HTTP 500',
      { available: false, error: 'Update check failed: HTTP 500' },
      null,
    ],
  ])('%s', async (_name, manifest, result, pending) => {
    fake().update({ manifest });
    const module = await updater();
    await expect(module.checkForUpdate()).resolves.toEqual(result);
    expect(module.pendingUpdate).toEqual(pending);
  });

  it('clears the pending update when a later check finds none or fails', async () => {
    const module = await updater();
    fake().update({ manifest: { version: '0.1.25' } });
    await module.checkForUpdate();
    expect(module.pendingUpdate?.version).toBe('0.1.25');
    fake().update({ manifest: 'no network' });
    await module.checkForUpdate();
    expect(module.pendingUpdate).toBeNull();
  });

  it('lets only the latest of two interleaved checks set the pending update', async () => {
    const module = await updater();
    fake().update({ manifest: { version: '0.1.25' } });
    const held = fake().hold('plugin:updater|check');
    const first = module.checkForUpdate();
    await held.reached;
    fake().update({ manifest: null });
    await module.checkForUpdate(); // the newer check finds nothing
    held.release();
    await expect(first).resolves.toMatchObject({ available: true });
    expect(module.pendingUpdate).toBeNull();
  });
});

describe('installUpdate', () => {
  it('reports the download, the install and done, then asks for the restart', async () => {
    fake().update({ manifest: { version: '0.1.25' }, contentLength: 300, chunks: [100, 200] });
    const module = await updater();
    await module.checkForUpdate();
    const reports = await progressOf((report) => {
      void module.installUpdate(report);
      return vi.waitFor(() => expect(commandsCalled()).toContain('plugin:process|restart'));
    });
    expect(reports).toEqual([
      { downloaded: 0, total: 300, phase: 'downloading' },
      { downloaded: 100, total: 300, phase: 'downloading' },
      { downloaded: 300, total: 300, phase: 'downloading' },
      { downloaded: 300, total: 300, phase: 'installing' },
      { downloaded: 300, total: 300, phase: 'done' },
    ]);
    const download = fake().calls.find((c) => c.cmd === 'plugin:updater|download_and_install');
    expect(JSON.parse(JSON.stringify(download?.args))).toMatchObject({
      rid: 1,
      onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/),
    });
  });

  it('reports no total when the server announced none', async () => {
    fake().update({ manifest: { version: '0.1.25' }, chunks: [10] });
    const module = await updater();
    await module.checkForUpdate();
    const reports = await progressOf((report) => {
      void module.installUpdate(report);
      return vi.waitFor(() => expect(commandsCalled()).toContain('plugin:process|restart'));
    });
    expect(reports[1]).toEqual({ downloaded: 10, total: null, phase: 'downloading' });
  });

  it.each([
    [
      'a string reason, verbatim',
      { failWith: 'The update is signed with a different key', failAt: 1 },
      'The update is signed with a different key',
    ],
    [
      'a failure after the download',
      { failWith: 'Cannot install the update: EXDEV', failAt: 5 },
      'Cannot install the update: EXDEV',
    ],
    ['an empty reason', { failWith: '', failAt: 0 }, 'Update failed'],
    [
      'a failed restart',
      { restartFails: 'Cannot restart: the program is missing' },
      'Cannot restart: the program is missing',
    ],
  ])('ends in phase "error" with %s', async (_name, offer, error) => {
    fake().update({ manifest: { version: '0.1.25' }, contentLength: 3, chunks: [1, 2], ...offer });
    const module = await updater();
    await module.checkForUpdate();
    const reports = await progressOf((report) => module.installUpdate(report));
    expect(reports.at(-1)).toMatchObject({ phase: 'error', error });
    expect(module.pendingUpdate).not.toBeNull(); // a retry installs the same update
  });

  it.each([
    ['a re-check that finds none', null, 'No update available'],
    ['a re-check that fails', 'Update check failed: HTTP 503', 'Update check failed: HTTP 503'],
  ])('without a pending update reports %s as the error', async (_name, manifest, error) => {
    fake().update({ manifest });
    const module = await updater();
    const reports = await progressOf((report) => module.installUpdate(report));
    expect(reports).toEqual([{ downloaded: 0, total: null, phase: 'error', error }]);
  });

  it('re-checks when nothing is pending and installs what that check finds', async () => {
    fake().update({ manifest: { version: '0.1.25' }, contentLength: 1, chunks: [1] });
    const module = await updater();
    void module.installUpdate();
    await vi.waitFor(() => expect(commandsCalled()).toContain('plugin:process|restart'));
    expect(commandsCalled()).toEqual([
      'plugin:updater|check',
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
  });
});

// The mail frame's update flow: a check that opens the dialog, and the install it offers. Only the
// latest check applies, and only while the dialog is open; closing it drops a running check's result.
import { useSyncExternalStore } from 'react';
import { createStore } from 'zustand/vanilla';
import { messageOr } from '../shell/bridge';
import type { UpdateState } from './updateDialog';
import { loadUpdateModules } from './updateModules';

export interface UpdateFlow {
  getState(): UpdateState | null;
  subscribe(listener: () => void): () => void;
  checkForUpdates: () => void;
  startUpdateInstall: () => void;
  closeUpdate: () => void;
}

export function createUpdateFlow(): UpdateFlow {
  const store = createStore<UpdateState | null>(() => null);
  const set = (next: UpdateState | null) => store.setState(next, true);
  const change = (edit: (update: UpdateState) => UpdateState) => {
    const update = store.getState();
    if (update) set(edit(update));
  };
  let checkToken = 0;

  const checkForUpdates = () => {
    const token = ++checkToken;
    set({ checking: true, available: false, installing: false });
    const current = () => token === checkToken;
    loadUpdateModules()
      .then(({ updater, app }) => Promise.all([updater.checkForUpdate(), app.getVersion()]))
      .then(([result, running]) => {
        if (!current()) return;
        if (result.available)
          set({
            checking: false,
            available: true,
            version: result.version,
            currentVersion: running,
            installing: false,
          });
        else if (result.error !== undefined)
          set({
            checking: false,
            available: false,
            version: running,
            installing: false,
            checkError: result.error,
          });
        else set({ checking: false, available: false, version: running, installing: false });
      })
      .catch((reason: unknown) => {
        // A chunk that does not load or a version that cannot be read: the check cannot finish.
        if (current())
          set({
            checking: false,
            available: false,
            installing: false,
            checkError: messageOr(reason, 'Could not load the updater'),
          });
      });
  };

  const startUpdateInstall = () => {
    change((s) => ({ ...s, installing: true, phase: 'downloading', error: undefined }));
    void loadUpdateModules().then(({ updater }) =>
      updater.installUpdate((progress) =>
        change((s) => ({
          ...s,
          downloaded: progress.downloaded,
          total: progress.total,
          phase: progress.phase,
          error: progress.error,
          installing: progress.phase !== 'error',
        })),
      ),
    );
  };

  const closeUpdate = () => {
    checkToken += 1;
    set(null);
  };

  return {
    getState: store.getState,
    subscribe: store.subscribe,
    checkForUpdates,
    startUpdateInstall,
    closeUpdate,
  };
}

export function useUpdateState(flow: UpdateFlow): UpdateState | null {
  return useSyncExternalStore(flow.subscribe, flow.getState);
}

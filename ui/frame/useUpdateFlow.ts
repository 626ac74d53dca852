// The mail frame's update flow: a check that opens the dialog, and the install it offers. Only the
// latest check applies, and only while the dialog is open; closing it drops a running check's result.
import { useCallback, useRef, useState } from 'react';
import { messageOr } from '../shell/bridge';
import type { UpdateState } from './updateDialog';
import { loadUpdateModules } from './updateModules';

export interface UpdateFlow {
  update: UpdateState | null;
  checkForUpdates: () => void;
  startUpdateInstall: () => void;
  closeUpdate: () => void;
}

export function useUpdateFlow(): UpdateFlow {
  const [update, setUpdate] = useState<UpdateState | null>(null);
  const checkToken = useRef(0);

  const checkForUpdates = useCallback(() => {
    const token = ++checkToken.current;
    setUpdate({ checking: true, available: false, installing: false });
    const current = () => token === checkToken.current;
    loadUpdateModules()
      .then(({ updater, app }) => Promise.all([updater.checkForUpdate(), app.getVersion()]))
      .then(([result, running]) => {
        if (!current()) return;
        if (result.available)
          setUpdate({
            checking: false,
            available: true,
            version: result.version,
            currentVersion: running,
            installing: false,
          });
        else if (result.error !== undefined)
          setUpdate({
            checking: false,
            available: false,
            version: running,
            installing: false,
            checkError: result.error,
          });
        else setUpdate({ checking: false, available: false, version: running, installing: false });
      })
      .catch((reason: unknown) => {
        // A chunk that does not load or a version that cannot be read: the check cannot finish.
        if (current())
          setUpdate({
            checking: false,
            available: false,
            installing: false,
            checkError: messageOr(reason, 'Could not load the updater'),
          });
      });
  }, []);

  const startUpdateInstall = useCallback(() => {
    setUpdate((s) => (s ? { ...s, installing: true, phase: 'downloading', error: undefined } : s));
    void loadUpdateModules().then(({ updater }) =>
      updater.installUpdate((progress) =>
        setUpdate((s) =>
          s
            ? {
                ...s,
                downloaded: progress.downloaded,
                total: progress.total,
                phase: progress.phase,
                error: progress.error,
                installing: progress.phase !== 'error',
              }
            : s,
        ),
      ),
    );
  }, []);

  const closeUpdate = useCallback(() => {
    checkToken.current += 1;
    setUpdate(null);
  }, []);

  return { update, checkForUpdates, startUpdateInstall, closeUpdate };
}

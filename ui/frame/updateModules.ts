// Loads the two on-demand chunks together; the update flow reuses the loaded modules.
export function loadUpdateModules() {
  return Promise.all([import('../shell/updater'), import('../shell/app')]).then(
    ([updater, app]) => ({ updater, app }),
  );
}

// What the page stores when the program is asked to close (the window closed, SIGTERM): the core
// calls `window.__tallowmereStoreBeforeClose` and quits once it returned, or after a short bound.
// Each view that holds typed text registers a store of it here while it is shown.
const stores = new Set<() => void>();

export function storeBeforeClose(store: () => void): () => void {
  stores.add(store);
  return () => void stores.delete(store);
}

// Runs every store; one that throws keeps none of the others from running.
export function storeAllBeforeClose(): boolean {
  for (const store of [...stores]) {
    try {
      store();
    } catch (reason) {
      console.error('store before close:', reason);
    }
  }
  return true;
}

declare global {
  interface Window {
    __tallowmereStoreBeforeClose?: () => boolean;
  }
}

export function installStoreBeforeClose(): void {
  window.__tallowmereStoreBeforeClose = storeAllBeforeClose;
}

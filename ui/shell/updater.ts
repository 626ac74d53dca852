import { Channel } from './bridge';
import { call, type UpdateMetadata } from './commands';

export type { UpdateMetadata };

// Progress of one download, in the order the shell sends it.
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

// null when the update endpoint offers nothing newer; rejects with the shell's message.
export function checkUpdate(): Promise<UpdateMetadata | null> {
  return call('plugin:updater|check');
}

// Resolves once the update is downloaded, verified and installed; progress goes to onEvent.
export async function downloadAndInstall(
  rid: number,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await call('plugin:updater|download_and_install', { rid, onEvent: channel });
  } finally {
    channel.close();
  }
}

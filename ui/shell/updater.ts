import { Channel, messageOr } from './bridge';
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
async function downloadAndInstall(
  rid: number,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await call('plugin:updater|download_and_install', { rid, onEvent: channel.toJSON() });
  } finally {
    channel.close();
  }
}

export type CheckResult =
  { available: true; version: string; body?: string } | { available: false; error?: string };

export type UpdatePhase = 'downloading' | 'installing' | 'done' | 'error';

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
  phase: UpdatePhase;
  error?: string;
}

export interface PendingUpdate {
  rid: number;
  version: string;
  body?: string;
}

// The update the latest check found, for the whole life of the page; a failed install keeps it,
// so a retry installs the same one.
export let pendingUpdate: PendingUpdate | null = null;

// Only the latest check may set or clear pendingUpdate: an older one that ends later must not
// replace what a newer one found, nor clear it under an install.
let latestCheck = 0;

// The text a failure shows: the bridge rejects with the core's message as a string.
function failureText(reason: unknown): string {
  return messageOr(reason, 'Update failed');
}

function pendingOf(metadata: UpdateMetadata): PendingUpdate {
  return {
    rid: metadata.rid,
    version: metadata.version,
    ...(typeof metadata.body === 'string' ? { body: metadata.body } : {}),
  };
}

// Never rejects: a failed check answers {available: false, error}.
export async function checkForUpdate(): Promise<CheckResult> {
  const token = ++latestCheck;
  try {
    const metadata = await checkUpdate();
    if (token === latestCheck) pendingUpdate = metadata ? pendingOf(metadata) : null;
    if (!metadata) return { available: false };
    const found = pendingOf(metadata);
    return {
      available: true,
      version: found.version,
      ...(found.body !== undefined ? { body: found.body } : {}),
    };
  } catch (reason) {
    if (token === latestCheck) pendingUpdate = null;
    return { available: false, error: failureText(reason) };
  }
}

// Ends once the install failed (reported as phase "error") or the restart was asked for.
export async function installUpdate(
  onProgress?: (progress: UpdateProgress) => void,
): Promise<void> {
  let downloaded = 0;
  let total: number | null = null;
  const report = (phase: UpdatePhase, error?: string) =>
    onProgress?.({ downloaded, total, phase, ...(error !== undefined ? { error } : {}) });
  try {
    let update = pendingUpdate;
    if (!update) {
      const token = ++latestCheck;
      const metadata = await checkUpdate();
      if (token === latestCheck) pendingUpdate = metadata ? pendingOf(metadata) : null;
      update = metadata ? pendingOf(metadata) : null;
    }
    if (!update) {
      report('error', 'No update available');
      return;
    }
    await downloadAndInstall(update.rid, (message) => {
      if (message.event === 'Started') {
        downloaded = 0;
        total = message.data.contentLength ?? null;
      } else if (message.event === 'Progress') {
        downloaded += message.data.chunkLength;
      }
      report(message.event === 'Finished' ? 'installing' : 'downloading');
    });
    report('done');
    await call('plugin:process|restart');
  } catch (reason) {
    report('error', failureText(reason));
  }
}

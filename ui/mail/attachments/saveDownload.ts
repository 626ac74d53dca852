// Saving bytes as a file: the web view downloads an object URL, and the shell decides where the file
// goes (a cleaned, unused name in the download folder) and reports the path it really used.
import { base64ToBytes } from '../../shell/base64';
import { listen } from '../../shell/events';

export const downloadReportTimeout = 30_000;

// Resolves with the saved file's path; rejects with the shell's message when the download failed,
// or when no report came for this download within 30 s.
export async function saveBase64AsDownload(
  base64: string,
  filename: string,
  mimeType: string,
): Promise<string> {
  const blob = new Blob([base64ToBytes(base64) as BlobPart], { type: mimeType });
  const url = URL.createObjectURL(blob);
  const stops: Array<() => void> = [];
  try {
    let settle!: { resolve: (path: string) => void; reject: (reason: string) => void };
    const reported = new Promise<string>((resolve, reject) => (settle = { resolve, reject }));
    stops.push(
      await listen('download-saved', (saved) => {
        if (saved?.url === url) settle.resolve(saved.path);
      }),
      await listen('download-failed', (failed) => {
        if (failed?.url === url) settle.reject(failed.error);
      }),
    );
    const link = document.createElement('a');
    link.href = url;
    link.download = filename;
    document.body.appendChild(link);
    link.click();
    link.remove();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const silence = new Promise<never>((_resolve, reject) => {
      timer = setTimeout(
        () => reject(`No word from the download of ${filename}`),
        downloadReportTimeout,
      );
    });
    try {
      return await Promise.race([reported, silence]);
    } finally {
      clearTimeout(timer);
    }
  } finally {
    for (const stop of stops) stop();
    URL.revokeObjectURL(url);
  }
}

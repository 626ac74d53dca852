import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fake } from '../../test/fake';
import type { AttachmentInfo } from '../model/types';
import { AttachmentList } from './AttachmentList';
import { AttachmentPreview } from './AttachmentPreview';
import { DownloadToast, showInFolderText } from './DownloadToast';
import { formatFileSize } from './formatFileSize';
import { downloadReportTimeout, saveBase64AsDownload } from './saveDownload';

const blobs = new Map<string, Blob>();
let nextBlob = 0;
beforeEach(() => {
  blobs.clear();
  URL.createObjectURL = (blob: Blob) => {
    const url = `blob:app://localhost/${++nextBlob}`;
    blobs.set(url, blob);
    return url;
  };
  URL.revokeObjectURL = (url: string) => void blobs.delete(url);
});
afterEach(() => vi.useRealTimers());

const file = (filename: string, mimeType: string, size = 10): AttachmentInfo => ({
  filename,
  mimeType,
  size,
  attachmentId: `att-${filename}`,
  messageId: 'm1',
});

// jsdom's Blob has no arrayBuffer().
const bytesOf = (blob: Blob) =>
  new Promise<ArrayBuffer>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.readAsArrayBuffer(blob);
  });

// Resolves once the page listens for both reports, with the object URL it made.
async function downloadStarted(): Promise<{ url: string; blob: Blob }> {
  await vi.waitFor(() => {
    expect(fake().listenerCount('download-saved')).toBe(1);
    expect(fake().listenerCount('download-failed')).toBe(1);
  });
  const [url, blob] = [...blobs.entries()].at(-1)!;
  return { url, blob };
}

describe('formatFileSize', () => {
  it.each([
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [1_572_864, '1.5 MB'],
  ])('%d bytes → %s', (bytes, text) => expect(formatFileSize(bytes)).toBe(text));
});

describe('saveBase64AsDownload', () => {
  it('saves the exact bytes and resolves with the path reported for its own URL', async () => {
    const saving = saveBase64AsDownload('AP8A/w==', 'bytes.bin', 'application/octet-stream');
    const { url, blob } = await downloadStarted();
    expect(new Uint8Array(await bytesOf(blob))).toEqual(new Uint8Array([0, 255, 0, 255]));
    expect(blob.type).toBe('application/octet-stream');
    fake().emit('download-saved', { url: 'blob:app://localhost/other', path: '/dl/other' });
    fake().emit('download-saved', { url, path: '/home/u/dl/bytes (1).bin' });
    await expect(saving).resolves.toBe('/home/u/dl/bytes (1).bin');
    expect(fake().listenerCount('download-saved')).toBe(0);
    expect(blobs.has(url)).toBe(false);
  });

  it('rejects with the reported failure', async () => {
    const saving = saveBase64AsDownload('AA==', 'x.txt', 'text/plain');
    const { url } = await downloadStarted();
    fake().emit('download-failed', { url, error: 'No free name for x.txt in the download folder' });
    await expect(saving).rejects.toBe('No free name for x.txt in the download folder');
  });

  it('rejects after 30 s without a report', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const saving = saveBase64AsDownload('AA==', 'x.txt', 'text/plain');
    const rejected = expect(saving).rejects.toBe('No word from the download of x.txt');
    await downloadStarted();
    await vi.advanceTimersByTimeAsync(downloadReportTimeout);
    await rejected;
  });
});

describe('AttachmentList', () => {
  it('heads one file in the singular and two in the plural', () => {
    const { rerender } = render(
      <AttachmentList attachments={[file('a.pdf', 'application/pdf')]} />,
    );
    expect(screen.getByText('1 attachment')).toBeInTheDocument();
    rerender(
      <AttachmentList
        attachments={[file('a.pdf', 'application/pdf'), file('b.png', 'image/png')]}
      />,
    );
    expect(screen.getByText('2 attachments')).toBeInTheDocument();
  });

  it('previews on the name, downloads on the button, and names the file when that fails', async () => {
    const preview = vi.fn();
    const downloadAttachment = vi.fn(async () => {
      throw 'Gmail said no';
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    render(
      <AttachmentList
        attachments={[file('a.pdf', 'application/pdf')]}
        downloadAttachment={downloadAttachment}
        onPreviewAttachment={preview}
      />,
    );
    fireEvent.click(screen.getByText('a.pdf'));
    expect(preview).toHaveBeenCalledWith(file('a.pdf', 'application/pdf'));
    expect(downloadAttachment).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTitle('Download'));
    await vi.waitFor(() =>
      expect(error).toHaveBeenCalledWith('Failed to download attachment:', 'Gmail said no'),
    );
    expect(downloadAttachment).toHaveBeenCalledWith('m1', 'att-a.pdf');
    expect(screen.getByTitle('Download')).not.toBeDisabled();
    error.mockRestore();
  });
});

describe('AttachmentPreview', () => {
  const props = { onClose: () => {}, onDownload: () => {} };
  it.each([
    [
      'an image',
      file('p.png', 'image/png'),
      'AAAA',
      () => screen.getByRole('img', { name: 'p.png' }),
    ],
    ['a PDF', file('d.pdf', 'application/pdf'), 'AAAA', () => screen.getByTitle('d.pdf')],
    [
      'a zip',
      file('z.zip', 'application/zip'),
      'AAAA',
      () => screen.getByText('Preview not available for this file type.'),
    ],
    [
      'a failed load',
      file('z.zip', 'application/zip'),
      null,
      () => screen.getByText('Failed to load preview.'),
    ],
  ])('shows %s', (_what, attachment, data, find) => {
    render(<AttachmentPreview attachment={attachment} data={data} loading={false} {...props} />);
    expect(find()).toBeInTheDocument();
  });

  it('types a PDF blob as a PDF and an image only as an image', () => {
    render(
      <AttachmentPreview
        attachment={file('d.pdf', 'application/pdf')}
        data="AAAA"
        loading={false}
        {...props}
      />,
    );
    expect([...blobs.values()].map((b) => b.type)).toEqual(['application/pdf']);
  });

  it('shows nothing but the wait while loading, and closes on the veil only', () => {
    const onClose = vi.fn();
    render(
      <AttachmentPreview
        attachment={file('p.png', 'image/png')}
        data={null}
        loading
        onClose={onClose}
        onDownload={() => {}}
      />,
    );
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('DownloadToast', () => {
  it('without a path shows one line and a click only closes it', () => {
    const onClose = vi.fn();
    render(<DownloadToast filename="report.pdf" downloadPath="" onClose={onClose} />);
    expect(screen.queryByText(showInFolderText)).toBeNull();
    fireEvent.click(screen.getByRole('status'));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(fake().calls.some((c) => c.cmd === 'plugin:opener|reveal_item_in_dir')).toBe(false);
  });

  it('reveals the reported path and closes even when the reveal is refused', async () => {
    fake().fail('plugin:opener|reveal_item_in_dir', 'not inside the download folder');
    const onClose = vi.fn();
    render(
      <DownloadToast filename="x (1).txt" downloadPath="/home/u/dl/x (1).txt" onClose={onClose} />,
    );
    await act(async () => fireEvent.click(screen.getByText(showInFolderText)));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(fake().calls.find((c) => c.cmd === 'plugin:opener|reveal_item_in_dir')?.args).toEqual({
      path: '/home/u/dl/x (1).txt',
    });
  });
});

// The notice after a download; a click shows the file in its folder.
import { Download } from 'lucide-react';
import { call } from '../../shell/commands';

export const showInFolderText = 'Show in folder';

export interface DownloadNotice {
  filename: string;
  downloadPath: string;
}

// The name the notice shows is the one the shell saved under, which may differ from the mail's.
export function downloadNoticeFor(path: string): DownloadNotice {
  return { filename: path.slice(path.lastIndexOf('/') + 1), downloadPath: path };
}

export interface DownloadToastProps extends DownloadNotice {
  onClose: () => void;
}

export function DownloadToast({ filename, downloadPath, onClose }: DownloadToastProps) {
  const reveal = () => {
    if (downloadPath !== '') {
      call('plugin:opener|reveal_item_in_dir', { path: downloadPath }).catch(() => undefined);
    }
    onClose();
  };
  return (
    <div className="download-toast" role="status" onClick={reveal}>
      <Download size={16} className="download-toast-glyph" aria-hidden="true" />
      <div className="download-toast-text">
        <div className="download-toast-name">Downloaded {filename}</div>
        {downloadPath !== '' && <div className="download-toast-hint">{showInFolderText}</div>}
      </div>
      <button
        type="button"
        className="download-toast-close"
        aria-label="Close"
        onClick={(event) => {
          event.stopPropagation();
          onClose();
        }}
      >
        ×
      </button>
    </div>
  );
}

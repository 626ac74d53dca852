// The update dialog: checking, the check's failure, the offer, the install's progress and its
// failure, or "up to date". While installing it cannot be closed.
import { useEffect, useRef, type CSSProperties } from 'react';
import { ModalFrame } from '../shell/ModalFrame';
import {
  dialogKeyAction,
  dialogStateOf,
  updatePercent,
  updateStatusText,
  type UpdateState,
} from './updateDialog';

export interface UpdateDialogProps extends UpdateState {
  onInstall: () => void;
  onRecheck: () => void;
  onClose: () => void;
}

const title: CSSProperties = { fontSize: 14, fontWeight: 500, marginBottom: 8 };
const muted: CSSProperties = { fontSize: 12, color: 'var(--text-muted)' };
const errorText: CSSProperties = { fontSize: 12, color: 'rgb(239, 68, 68)', marginBottom: 16 };
const row: CSSProperties = { display: 'flex', justifyContent: 'center', gap: 8 };
const button: CSSProperties = {
  padding: '8px 20px',
  borderRadius: 6,
  fontSize: 13,
  cursor: 'pointer',
};
const plain: CSSProperties = {
  ...button,
  background: 'transparent',
  border: '1px solid var(--border)',
  color: 'var(--text-secondary)',
};
const filled: CSSProperties = {
  ...button,
  background: 'var(--text)',
  border: 'none',
  color: 'var(--bg)',
  fontWeight: 500,
};

function Buttons({
  close,
  act,
  onClose,
  onAct,
}: {
  close: string;
  act: string;
  onClose: () => void;
  onAct: () => void;
}) {
  return (
    <div style={row}>
      <button type="button" style={plain} onClick={onClose}>
        {close}
      </button>
      <button type="button" style={filled} data-autofocus onClick={onAct}>
        {act}
      </button>
    </div>
  );
}

function ProgressBar({ state }: { state: UpdateState }) {
  const percent = updatePercent(state.downloaded, state.total);
  return (
    <>
      <div
        role="progressbar"
        aria-valuenow={percent ?? undefined}
        className="update-track"
        style={{
          height: 4,
          borderRadius: 2,
          background: 'var(--border)',
          overflow: 'hidden',
          marginBottom: 10,
          position: 'relative',
        }}
      >
        <div
          className={percent === null ? 'update-fill update-fill-indeterminate' : 'update-fill'}
          style={{
            height: '100%',
            borderRadius: 2,
            background: 'var(--text)',
            ...(percent === null ? {} : { width: `${percent}%`, transition: 'width 0.2s' }),
          }}
        />
      </div>
      <div style={muted}>{updateStatusText(state)}</div>
    </>
  );
}

export function UpdateDialog(props: UpdateDialogProps) {
  const { onInstall, onRecheck, onClose } = props;
  const shown = dialogStateOf(props);
  const latest = useRef(props);
  latest.current = props;

  // Enter acts on the state shown; Escape and the veil are the frame's (off while installing).
  // An Enter some control already acted on is not this dialog's: the palette's Enter that opens
  // the dialog reaches the window after the dialog is listening, and would close it at once. Enter
  // on a focused button presses that button alone.
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Enter' || event.defaultPrevented) return;
      if (event.target instanceof HTMLButtonElement) return;
      event.preventDefault();
      const action = dialogKeyAction(latest.current, 'Enter');
      if (action === 'install') latest.current.onInstall();
      else if (action === 'recheck') latest.current.onRecheck();
      else if (action === 'close') latest.current.onClose();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  const closable = dialogKeyAction(props, 'Escape') === 'close';
  return (
    <ModalFrame
      label="Update"
      zIndex={100}
      veil="rgba(0, 0, 0, 0.5)"
      panelStyle={{ width: 360, padding: 24, textAlign: 'center' }}
      onCancel={closable ? onClose : undefined}
    >
      {shown === 'checking' && (
        <>
          <div style={title}>Checking for updates...</div>
          <div style={muted}>Please wait</div>
        </>
      )}
      {shown === 'check-failed' && (
        <>
          <div style={title}>Could not check for updates</div>
          <div role="alert" style={errorText}>
            {props.checkError}
          </div>
          <Buttons close="Close" act="Retry" onClose={onClose} onAct={onRecheck} />
        </>
      )}
      {(shown === 'available' || shown === 'installing' || shown === 'error') && (
        <>
          <div style={title}>Update available</div>
          <div
            style={{
              fontSize: 13,
              color: 'var(--text-secondary)',
              marginBottom: props.currentVersion ? 4 : 20,
            }}
          >
            Version {props.version} is ready to install.
          </div>
          {props.currentVersion ? (
            <div style={{ ...muted, marginBottom: 20 }}>Currently on v{props.currentVersion}</div>
          ) : null}
          {shown === 'error' && (
            <>
              <div role="alert" style={errorText}>
                {props.error}
              </div>
              <Buttons close="Close" act="Retry" onClose={onClose} onAct={onInstall} />
            </>
          )}
          {shown === 'installing' && <ProgressBar state={props} />}
          {shown === 'available' && (
            <Buttons close="Later" act="Install & restart" onClose={onClose} onAct={onInstall} />
          )}
        </>
      )}
      {shown === 'up-to-date' && (
        <>
          <div style={title}>Tallowmere is up to date</div>
          <div style={{ fontSize: 13, color: 'var(--text-muted)', marginBottom: 20 }}>
            Version {props.version}
          </div>
          <div style={row}>
            <button
              type="button"
              style={{
                ...button,
                background: 'var(--bg-hover)',
                border: '1px solid var(--border)',
                color: 'var(--text)',
              }}
              onClick={onClose}
            >
              OK
            </button>
          </div>
        </>
      )}
    </ModalFrame>
  );
}

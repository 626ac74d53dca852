// The menu under the account card: every signed-in account, "Add account", "Settings" and
// "Sign out" with its confirmation. It holds the focus while open: the arrows and Tab move between
// its entries, no view's key acts behind it, and the card has the focus again once it closes.
import { Check, LogOut, Plus, Settings } from 'lucide-react';
import {
  useEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type RefObject,
} from 'react';
import { focusablesIn, focusStep, isTab } from '../../shell/focusCycle';
import type { AccountEntry } from '../../shell/accounts';
import { profileInitials } from '../settings';
import { SignOutDialog } from './SignOutDialog';

export interface AccountSwitcherProps {
  accounts: AccountEntry[];
  activeAccount: AccountEntry;
  onSwitchAccount: (accountId: string) => void;
  onAddAccount: () => void;
  onSettings?: () => void;
  onLogout: () => void;
  onClose: () => void;
  toggleRef: RefObject<HTMLElement | null>;
}

// Whether the account's picture is to be shown: it is given, and it has not failed to load (the
// initials then stand in, never a broken image). A new address is tried afresh.
export function usePictureShown(picture: string | undefined): [boolean, () => void] {
  const [failed, setFailed] = useState<string | null>(null);
  return [Boolean(picture) && failed !== picture, () => setFailed(picture ?? null)];
}

export function Avatar({ picture, name, size }: { picture: string; name: string; size: number }) {
  const [shown, onError] = usePictureShown(picture);
  if (shown)
    return (
      <img
        className="avatar"
        src={picture}
        alt=""
        width={size}
        height={size}
        referrerPolicy="no-referrer"
        onError={onError}
      />
    );
  return (
    <span
      className="avatar avatar-initials"
      style={{ width: size, height: size, fontSize: size > 24 ? 11 : 10 }}
    >
      {profileInitials(name)}
    </span>
  );
}

export function AccountSwitcher(props: AccountSwitcherProps) {
  const { accounts, activeAccount, onClose, toggleRef } = props;
  const [confirming, setConfirming] = useState(false);
  const boxRef = useRef<HTMLDivElement>(null);
  const confirmingRef = useRef(confirming);
  confirmingRef.current = confirming;
  const closeRef = useRef(onClose);
  closeRef.current = onClose;

  useEffect(() => {
    const onMouseDown = (event: MouseEvent) => {
      if (confirmingRef.current) return;
      const target = event.target as Node;
      if (boxRef.current?.contains(target) || toggleRef.current?.contains(target)) return;
      closeRef.current();
    };
    // The confirmation takes the first Escape itself.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !confirmingRef.current) closeRef.current();
    };
    document.addEventListener('mousedown', onMouseDown);
    window.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('mousedown', onMouseDown);
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [toggleRef]);

  useEffect(() => {
    const box = boxRef.current;
    box?.querySelector<HTMLElement>('[role=menuitem]')?.focus();
    return () => {
      const focused = document.activeElement;
      const focusLeft = focused === null || focused === document.body || box?.contains(focused);
      if (focusLeft && toggleRef.current?.isConnected) toggleRef.current.focus();
    };
  }, [toggleRef]);

  // The confirmation is drawn from inside the menu: its keys are its own.
  const onMenuKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const box = boxRef.current;
    if (!box || !box.contains(event.target as Node)) return;
    const entries = focusablesIn(box, '[role=menuitem]');
    if (event.key === 'ArrowDown' || (isTab(event) && !event.shiftKey)) focusStep(entries, 1);
    else if (event.key === 'ArrowUp' || isTab(event)) focusStep(entries, -1);
    else if (event.key === 'Home') entries[0]?.focus();
    else if (event.key === 'End') entries.at(-1)?.focus();
    else return;
    event.preventDefault();
  };

  const then = (action: () => void) => () => {
    action();
    onClose();
  };

  return (
    <div
      ref={boxRef}
      role="menu"
      aria-label="Accounts"
      className="account-switcher"
      data-owns-keys=""
      onKeyDown={onMenuKeyDown}
    >
      {accounts.map((entry) => (
        <button
          key={entry.id}
          type="button"
          role="menuitem"
          className="account-switcher-row"
          onClick={then(() => {
            if (entry.id !== activeAccount.id) props.onSwitchAccount(entry.id);
          })}
        >
          <Avatar picture={entry.picture} name={entry.name} size={24} />
          <span className="account-lines">
            <span className="account-name">{entry.name}</span>
            <span className="account-email">{entry.email}</span>
          </span>
          {entry.id === activeAccount.id && <Check size={16} className="account-check" />}
        </button>
      ))}
      <div className="account-switcher-divider" />
      <button
        type="button"
        role="menuitem"
        className="account-switcher-row account-switcher-action"
        onClick={then(props.onAddAccount)}
      >
        <Plus size={16} />
        Add account
      </button>
      {props.onSettings && (
        <button
          type="button"
          role="menuitem"
          className="account-switcher-row account-switcher-action"
          onClick={then(props.onSettings)}
        >
          <Settings size={16} />
          Settings
        </button>
      )}
      <div className="account-switcher-divider" />
      <button
        type="button"
        role="menuitem"
        className="account-switcher-row account-switcher-danger"
        onClick={() => setConfirming(true)}
      >
        <LogOut size={16} />
        Sign out
      </button>
      {confirming && (
        <SignOutDialog
          email={activeAccount.email}
          onCancel={() => setConfirming(false)}
          onConfirm={() => {
            onClose();
            props.onLogout();
          }}
        />
      )}
    </div>
  );
}

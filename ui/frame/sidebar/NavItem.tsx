// One row of the sidebar, and the recent-chat row beneath the Agent entry.
import type { ReactNode } from 'react';
import { classNames } from '../../shell/classNames';
import { RowMenu } from './RowMenu';

export interface NavItemProps {
  label: string;
  icon: ReactNode;
  active: boolean;
  count?: number;
  action?: ReactNode;
  onClick: () => void;
}

// The row is a group, not a button: its menu trigger is a button of its own.
export function NavItem({ label, icon, active, count, action, onClick }: NavItemProps) {
  return (
    <div
      className={classNames(
        'nav-item',
        active && 'nav-item-active',
        action != null && 'nav-item-with-action',
      )}
    >
      <button
        type="button"
        className="nav-item-main"
        aria-current={active || undefined}
        onClick={onClick}
      >
        <span className="nav-item-icon">{icon}</span>
        <span className="nav-item-label">{label}</span>
        {typeof count === 'number' && count > 0 && <span className="nav-item-count">{count}</span>}
      </button>
      {action != null && <span className="nav-item-action">{action}</span>}
    </div>
  );
}

export interface ChatNavItemProps {
  chatId: string;
  title: string;
  active: boolean;
  onClick: () => void;
  onRename?: () => void;
  onDelete?: () => void;
}

export function ChatNavItem({
  chatId,
  title,
  active,
  onClick,
  onRename,
  onDelete,
}: ChatNavItemProps) {
  return (
    <div className={classNames('nav-item', 'chat-nav-item', active && 'nav-item-active')}>
      <button
        type="button"
        className="nav-item-main"
        aria-current={active || undefined}
        onClick={onClick}
      >
        <span className="nav-item-label">{title}</span>
      </button>
      {(onRename || onDelete) && (
        <span className="chat-nav-item-action">
          <RowMenu
            title="Chat actions"
            label={`Chat actions for ${title || chatId}`}
            onRename={onRename}
            onDelete={onDelete}
          />
        </span>
      )}
    </div>
  );
}

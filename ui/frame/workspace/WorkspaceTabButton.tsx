// One tab of the strip. Over its icon slot the slot turns into the tab's close control.
import { MessageSquare, X } from 'lucide-react';
import { useState } from 'react';
import { classNames } from '../../shell/classNames';
import { DomainFavicon } from '../../mail/DomainFavicon';
import type { WorkspaceTab } from '../workspaceTabs';

export interface WorkspaceTabButtonProps {
  tab: WorkspaceTab;
  active: boolean;
  onClick: () => void;
  onClose: () => void;
}

export function WorkspaceTabButton({ tab, active, onClick, onClose }: WorkspaceTabButtonProps) {
  const [overIcon, setOverIcon] = useState(false);
  return (
    <div className={classNames('workspace-tab', active && 'workspace-tab-active')}>
      <span
        className="workspace-tab-icon"
        onMouseEnter={() => setOverIcon(true)}
        onMouseLeave={() => setOverIcon(false)}
      >
        {overIcon ? (
          <button
            type="button"
            className="workspace-tab-close"
            title={`Close ${tab.title}`}
            aria-label={`Close ${tab.title}`}
            onClick={onClose}
          >
            <X size={10} />
          </button>
        ) : tab.kind === 'attention' && tab.iconDomain ? (
          <DomainFavicon domain={tab.iconDomain} />
        ) : (
          <MessageSquare size={15} aria-hidden="true" />
        )}
      </span>
      <button
        type="button"
        role="tab"
        aria-selected={active}
        className="workspace-tab-title"
        onClick={onClick}
      >
        {tab.title}
      </button>
    </div>
  );
}

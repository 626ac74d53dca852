// The tab strip of the workspace panel and, under it, the active tab's content.
import { Maximize2, Minimize2, PanelRight, Plus } from 'lucide-react';
import type { ReactNode } from 'react';
import { IconButton } from '../../shell/IconButton';
import type { WorkspaceTab } from '../workspaceTabs';
import { WorkspaceTabButton } from './WorkspaceTabButton';

export interface WorkspaceTabsProps {
  tabs: WorkspaceTab[];
  activeTabId: string | null;
  expanded: boolean;
  onSelectTab: (tabId: string) => void;
  onCloseTab: (tabId: string) => void;
  onNewTab: () => void;
  onToggleExpanded: () => void;
  onCollapse: () => void;
  children: ReactNode;
}

export function WorkspaceTabs(props: WorkspaceTabsProps) {
  const { tabs, activeTabId, expanded } = props;
  return (
    <div className="workspace-tabs">
      <div className="workspace-strip">
        <div role="tablist" aria-label="Workspace tabs" className="workspace-strip-tabs">
          {tabs.map((tab) => (
            <WorkspaceTabButton
              key={tab.id}
              tab={tab}
              active={tab.id === activeTabId}
              onClick={() => props.onSelectTab(tab.id)}
              onClose={() => props.onCloseTab(tab.id)}
            />
          ))}
          <button
            type="button"
            className="workspace-new-tab"
            title="New tab"
            aria-label="New tab"
            onClick={props.onNewTab}
          >
            <Plus size={15} />
          </button>
        </div>
        <div className="workspace-strip-actions">
          <IconButton
            label={expanded ? 'Restore panel width' : 'Expand panel'}
            onClick={props.onToggleExpanded}
          >
            {expanded ? <Minimize2 size={15} /> : <Maximize2 size={15} />}
          </IconButton>
          <span className="workspace-strip-divider" aria-hidden="true" />
          <IconButton label="Collapse sidebar" onClick={props.onCollapse}>
            <PanelRight size={15} />
          </IconButton>
        </div>
      </div>
      <div className="workspace-tab-content">{props.children}</div>
    </div>
  );
}

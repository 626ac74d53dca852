// The window's panels: the sidebar beside the workspace, and in the workspace the content area
// beside the workspace panel. The panel's widths are remembered per kind of tab.
import { useRef, type CSSProperties, type ReactNode } from 'react';
import { Group, Panel, Separator, type Layout } from 'react-resizable-panels';
import { useStore } from 'zustand';
import { uiLayoutStore, type LayoutKind, type StoredLayout } from '../layoutStore';

export interface WorkspaceLayoutProps {
  sidebar: ReactNode;
  content: ReactNode;
  // The tab strip with the active tab; null while the workspace panel is not shown.
  panel: ReactNode | null;
  expanded: boolean;
  kind: LayoutKind;
}

const panelSizes: Record<LayoutKind, { defaultSize: number; minSize: number; maxSize: number }> = {
  chat: { defaultSize: 620, minSize: 420, maxSize: 1120 },
  attention: { defaultSize: 920, minSize: 620, maxSize: 1400 },
};

// Below this width a stored attention layout is not used: the panel opens at its default.
const attentionMinimumStartPx = 760;
const navigationWidthPx = 240;
const separatorWidthPx = 1;

const separatorStyle: CSSProperties = {
  width: separatorWidthPx,
  flexShrink: 0,
  position: 'relative',
  background: 'var(--border)',
  cursor: 'col-resize',
};

const handleTargets = { coarse: 30, fine: 8 };

export function startLayout(
  kind: LayoutKind,
  stored: StoredLayout | null,
  groupWidthPx: number,
): Layout | undefined {
  if (stored === null) return undefined;
  if (kind === 'attention' && (stored.chat * groupWidthPx) / 100 < attentionMinimumStartPx)
    return undefined;
  return { content: stored.content, chat: stored.chat };
}

function Handle() {
  return <Separator style={separatorStyle} />;
}

// The panel's start width for one opening, in pixels: fixed when the panel appears, so the layout
// the group reports while it settles (and writes to the store) cannot feed back into it.
function useOpeningWidth(
  shown: boolean,
  kind: LayoutKind,
  stored: StoredLayout | null,
  measure: () => number,
): number {
  const opening = useRef<{ kind: LayoutKind; width: number } | null>(null);
  if (!shown) opening.current = null;
  else if (opening.current === null || opening.current.kind !== kind) {
    // The shares are of the width the panels get, without the separator that opens with them:
    // measured with it, every start would move the panel by a fraction of a pixel and store that.
    const groupWidth = measure() - separatorWidthPx;
    const start = startLayout(kind, stored, groupWidth);
    const width = start
      ? Math.round((start.chat * groupWidth) / 100)
      : panelSizes[kind].defaultSize;
    opening.current = { kind, width };
  }
  return opening.current?.width ?? panelSizes[kind].defaultSize;
}

export function WorkspaceLayout({ sidebar, content, panel, expanded, kind }: WorkspaceLayoutProps) {
  const stored = useStore(uiLayoutStore, (state) => state.workspaceSidebarLayouts[kind]);
  const setLayout = useStore(uiLayoutStore, (state) => state.setWorkspaceSidebarLayout);
  const workspaceRef = useRef<HTMLDivElement>(null);
  const shown = panel !== null;
  const sizes = panelSizes[kind];
  const panelWidth = useOpeningWidth(
    shown,
    kind,
    stored,
    () => workspaceRef.current?.clientWidth ?? window.innerWidth - navigationWidthPx,
  );

  return (
    <Group
      orientation="horizontal"
      resizeTargetMinimumSize={handleTargets}
      style={{ height: '100%', minHeight: 0 }}
    >
      <Panel
        id="navigation"
        defaultSize={navigationWidthPx}
        minSize={200}
        maxSize={340}
        groupResizeBehavior="preserve-pixel-size"
      >
        {sidebar}
      </Panel>
      <Handle />
      <Panel id="workspace" minSize={640} elementRef={workspaceRef}>
        {expanded && shown ? (
          panel
        ) : (
          <Group
            orientation="horizontal"
            resizeTargetMinimumSize={handleTargets}
            onLayoutChanged={(layout) => {
              if (shown) setLayout(kind, layout);
            }}
            style={{ height: '100%', minHeight: 0 }}
          >
            <Panel id="content" minSize={480}>
              {content}
            </Panel>
            {shown && (
              <>
                <Handle />
                {/* The inner group stays mounted, so the content beside the panel keeps its state;
                    a panel that appears in it starts at the stored share of its kind, in pixels
                    of the width measured as it opens (the group's own measure may lag a resize). */}
                <Panel
                  id="chat"
                  {...sizes}
                  defaultSize={panelWidth}
                  groupResizeBehavior="preserve-pixel-size"
                >
                  {panel}
                </Panel>
              </>
            )}
          </Group>
        )}
      </Panel>
    </Group>
  );
}

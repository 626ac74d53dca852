import { PanelRight } from 'lucide-react';
import { IconButton } from '../../shell/IconButton';

// Opens the workspace panel; shown in headers while the panel is closed.
export function OpenSidebarButton({ onOpen }: { onOpen: () => void }) {
  return (
    <span className="bordered-box">
      <IconButton label="Open sidebar" onClick={onOpen}>
        <PanelRight size={16} />
      </IconButton>
    </span>
  );
}

import type { ReactNode } from 'react';

// A centred muted message filling its parent.
export function PanelPlaceholder({ children }: { children: ReactNode }) {
  return <div className="panel-placeholder">{children}</div>;
}

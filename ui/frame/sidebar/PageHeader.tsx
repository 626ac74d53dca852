import { RefreshCw } from 'lucide-react';
import type { ReactNode } from 'react';

export interface PageHeaderProps {
  title: string;
  onRefresh: () => void;
  actions?: ReactNode;
}

// The bar on top of the mail list; a window drag region whose buttons are not.
export function PageHeader({ title, onRefresh, actions }: PageHeaderProps) {
  return (
    <header className="bar page-header">
      <h1 className="bar-title">{title}</h1>
      <div className="bar-actions">
        <button
          type="button"
          className="refresh-button"
          title="Refresh"
          aria-label="Refresh"
          onClick={onRefresh}
        >
          <RefreshCw size={14} />
        </button>
        {actions}
      </div>
    </header>
  );
}

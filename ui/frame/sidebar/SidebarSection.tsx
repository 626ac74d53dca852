import { ChevronDown } from 'lucide-react';
import type { ReactNode } from 'react';

export interface SidebarSectionProps {
  title: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  children: ReactNode;
}

// A collapsible group of rows; its rows exist only while it is open.
export function SidebarSection({ title, open, onOpenChange, children }: SidebarSectionProps) {
  return (
    <div className="sidebar-section" style={{ padding: open ? '8px 0' : '6px 0' }}>
      <button
        type="button"
        className="sidebar-section-header"
        aria-expanded={open}
        onClick={() => onOpenChange(!open)}
      >
        <span>{title}</span>
        <ChevronDown
          size={12}
          style={{ transform: open ? undefined : 'rotate(-90deg)', transition: 'transform 0.12s' }}
        />
      </button>
      {open && children}
    </div>
  );
}

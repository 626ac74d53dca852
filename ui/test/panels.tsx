// Plain boxes in place of the resizable panels for jsdom, which lays nothing out: there every
// pointer press lands on a zero-sized resize handle and the group takes it as a drag. Sizes and
// drags are checked in Chromium. Mock with vi.mock('react-resizable-panels', () => import(…)).
import type { ReactNode } from 'react';

interface BoxProps {
  id?: string;
  children?: ReactNode;
}

export const Group = ({ children }: BoxProps) => <div data-group="">{children}</div>;
export const Panel = ({ id, children }: BoxProps) => <div data-panel={id}>{children}</div>;
export const Separator = () => <div data-separator="" />;

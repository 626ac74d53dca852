// Thin layers over Radix's menu: the page's class names on the content and the items, the content
// always in a portal.
import * as Menu from '@radix-ui/react-dropdown-menu';
import type { ComponentPropsWithoutRef } from 'react';
import { classNames } from './classNames';

export const DropdownMenu = Menu.Root;
export const DropdownMenuTrigger = Menu.Trigger;

export function DropdownMenuContent({
  className,
  sideOffset = 6,
  ...options
}: ComponentPropsWithoutRef<typeof Menu.Content>) {
  return (
    <Menu.Portal>
      <Menu.Content
        className={classNames('dropdown-menu-content', className)}
        sideOffset={sideOffset}
        {...options}
      />
    </Menu.Portal>
  );
}

export function DropdownMenuItem({
  className,
  ...options
}: ComponentPropsWithoutRef<typeof Menu.Item> & { 'data-variant'?: 'danger' }) {
  return <Menu.Item className={classNames('dropdown-menu-item', className)} {...options} />;
}

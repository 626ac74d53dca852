// The mail frame rendered as AppRoot renders it once signed in: `account` alone in the account
// list and handlers that do nothing, unless `props` gives others.
import { render } from '@testing-library/react';
import type { AccountEntry } from '../shell/accounts';
import { MailApp, type MailAppProps } from '../frame/MailApp';

export function renderMailApp(account: AccountEntry, props: Partial<MailAppProps> = {}) {
  return render(
    <MailApp
      account={account}
      accounts={[account]}
      onSwitchAccount={() => {}}
      onAddAccount={() => {}}
      onLogout={() => {}}
      {...props}
    />,
  );
}

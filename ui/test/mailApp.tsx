// The mail frame rendered as AppRoot renders it once signed in: `account` alone in the account
// list and handlers that do nothing, unless `props` gives others.
import { render } from '@testing-library/react';
import type { AccountEntry } from '../shell/accounts';
import { MailApp, type MailAppProps } from '../frame/MailApp';
import { loadComposers } from '../mail/lazyComposers';

// With the composers loaded, as the window has them once its first rows are shown, so a test may
// look for the composer right after it asked for it (mail/lazyComposers.test.tsx tests the loading).
await loadComposers();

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

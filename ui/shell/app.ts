import { call } from './commands';

// The running program's version, as configured in the core.
export function getVersion(): Promise<string> {
  return call('plugin:app|version');
}

import { invoke } from './bridge';

// The running program's version, as configured in the core.
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}

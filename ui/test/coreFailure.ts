// A failure as the core's bridge hands it to the page: its message and the kind the core gave it.
import { BridgeError } from '../shell/bridge';
import type { ErrorKind } from '../shell/bridge.generated';

export function coreFailure(message: string, kind: ErrorKind | null = null): BridgeError {
  return new BridgeError(message, kind);
}

// Typed access to the fake core's controls (see fakeCore.js) for page tests.
import type { ErrorKind } from '../shell/bridge.generated';
import type { AccountEntry } from '../shell/accounts';
import type { OriginName } from '../shell/bridge';

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

export interface FakeHold {
  reached: Promise<unknown>;
  release(): void;
}

export interface FakeCore {
  calls: FakeCall[];
  reset(options?: {
    accounts?: AccountEntry[];
    activeId?: string | null;
    origins?: Partial<Record<OriginName, string>>;
  }): void;
  reply(cmd: string, value: unknown, options?: { once?: boolean }): void;
  fail(cmd: string, message: string, options?: { once?: boolean; kind?: ErrorKind | null }): void;
  hold(cmd: string): FakeHold;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
  state(): { accounts: AccountEntry[]; activeId: string | null };
  addAccount(entry: AccountEntry): void;
  update(offer: FakeUpdateOffer): void;
  channelWaiting(): number;
}

export interface FakeUpdateOffer {
  manifest: { version: string; body?: string } | string | null;
  contentLength?: number;
  chunks?: number[];
  failAt?: number;
  failWith?: string;
  restartFails?: string;
  tickMs?: number;
}

export function fake(): FakeCore {
  return (globalThis as unknown as { __fake: FakeCore }).__fake;
}

export function account(id: string, name = `User ${id}`): AccountEntry {
  return { id, provider: 'google', email: `${id}@example.com`, name, picture: '' };
}

// The commands called so far, in order (event plumbing left out unless asked for).
export function commandsCalled({ withEvents = false } = {}): string[] {
  return fake()
    .calls.map((call) => call.cmd)
    .filter((cmd) => withEvents || !cmd.startsWith('plugin:event|'));
}

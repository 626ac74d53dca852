/**
 * The page's one way to the native core. No other module touches the shell's injected globals.
 *
 * Before any page script runs, the shell adds two scripts to our top frame (app://localhost/* only;
 * sandboxed and other frames get neither):
 *
 *   window.__TALLOWMERE_CONFIG__: Readonly<{
 *     testHooks: boolean;            // true only in a build with TALLOWMERE_TEST_HOOKS=ON
 *     mailPollMs?: number;           // test-hook builds only: a shortened mailbox poll
 *     mailRequestMs?: number;        // test-hook builds only: shortened limits of a Gmail request
 *     mailTransferMs?: number;       //   and of one carrying a message or a file
 *     mailSentCheckMs?: number;      // test-hook builds only: a shortened window of Sent lookups
 *     origins: Readonly<{            // scheme://host[:port], no trailing slash
 *       googleAuth: string; googleToken: string; googleApi: string; gmailApi: string;
 *       update: string; favicon: string; ollama: string;
 *     }>;
 *   }>
 *
 *   window.__TALLOWMERE__: Readonly<{
 *     // Sends one call; resolves with the parsed reply, rejects with {message, kind}: the core's
 *     // message and the kind it gave the failure (an ErrorKind name), kind null when none.
 *     // An ArrayBuffer or typed array payload travels as raw bytes.
 *     invoke(cmd: string, payload: unknown): Promise<unknown>;
 *     // Registers a function the core may call later (event handlers, channels); returns its id.
 *     transformCallback(fn: (data: unknown) => void, once: boolean): number;
 *     unregisterCallback(id: number): void;
 *     // Used by the core only: answers call `id`, and runs callback `id` with `data`. `page` is
 *     // the number the bridge drew at this page load; anything meant for an earlier load is dropped.
 *     // A failure's `value` is its message; `kind` follows when it has one.
 *     reply(page: number, id: number, ok: boolean, value: unknown, kind?: string): void;
 *     runCallback(page: number, id: number, data: unknown): void;
 *   }>
 *
 * Events: "plugin:event|listen" {event, handler: callback id} answers an event id; the core then runs
 * the callback with {event, id, payload} for every emit of that name, until
 * "plugin:event|unlisten" {event, eventId} or the next page load.
 *
 * What the calls, their replies, the events and their payloads are is generated from the core's
 * own description into ./bridge.generated.ts (CoreCommands, ShellCommands, BridgeEvents, the
 * enumerations and ErrorKind); ./commands.ts and ./events.ts type `call` and `listen` by it.
 * A granted "plugin:…" name without a row rejects with "<name> is not supported on this platform".
 *
 * `invoke` rejects with a BridgeError: the core's message as `message`, and its `kind`.
 */
import type { ErrorKind } from './bridge.generated';

export type OriginName =
  'googleAuth' | 'googleToken' | 'googleApi' | 'gmailApi' | 'update' | 'favicon' | 'ollama';

interface InjectedConfig {
  readonly testHooks: boolean;
  readonly mailPollMs?: number;
  readonly mailRequestMs?: number;
  readonly mailTransferMs?: number;
  readonly mailSentCheckMs?: number;
  readonly origins: Readonly<Record<OriginName, string>>;
}

interface InjectedBridge {
  invoke(cmd: string, payload: unknown): Promise<unknown>;
  transformCallback(fn: (data: unknown) => void, once: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __TALLOWMERE__?: InjectedBridge;
    __TALLOWMERE_CONFIG__?: InjectedConfig;
  }
}

// A rejection of the bridge: the core's message unchanged, and what the core says it means when it
// says (the page acts on `kind`, never on the words).
export class BridgeError extends Error {
  readonly kind: ErrorKind | null;

  constructor(message: string, kind: ErrorKind | null = null) {
    super(message);
    this.name = 'BridgeError';
    this.kind = kind;
  }

  // Read as text (String(reason), a template) it is the core's message alone, as the rejection was
  // before it carried a kind.
  override toString(): string {
    return this.message;
  }
}

// The kind of a failure, null for one the core gave none (or that did not come from the core).
export function errorKindOf(reason: unknown): ErrorKind | null {
  return reason instanceof BridgeError ? reason.kind : null;
}

// The injected bridge rejects with {message, kind}.
function bridgeError(reason: unknown): BridgeError {
  if (typeof reason === 'object' && reason !== null && 'message' in reason) {
    const { message, kind } = reason as { message: unknown; kind?: unknown };
    return new BridgeError(String(message), typeof kind === 'string' ? (kind as ErrorKind) : null);
  }
  return new BridgeError(messageOf(reason));
}

// A failure's plain message, whatever went wrong on the way: the bridge rejects with a BridgeError,
// the platform with an Error, page code may throw a string.
export function messageOf(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

// The same for a message shown to the user: `fallback` when the failure carries no text (neither a
// string nor an Error, or an empty one).
export function messageOr(reason: unknown, fallback: string): string {
  const text = typeof reason === 'string' || reason instanceof Error ? messageOf(reason) : '';
  return text !== '' ? text : fallback;
}

function injectedBridge(): InjectedBridge {
  const bridge = window.__TALLOWMERE__;
  if (!bridge) throw new Error('The Tallowmere shell bridge is not available in this page');
  return bridge;
}

export function invoke<T>(cmd: string, args: unknown = {}): Promise<T> {
  let call: Promise<unknown>;
  try {
    call = injectedBridge().invoke(cmd, args);
  } catch (error) {
    return Promise.reject(new BridgeError(messageOf(error)));
  }
  return call.then(
    (value) => value as T,
    (reason: unknown) => Promise.reject(bridgeError(reason)),
  );
}

export function transformCallback<T>(fn: (data: T) => void, once = false): number {
  return injectedBridge().transformCallback((data) => fn(data as T), once);
}

export function unregisterCallback(id: number): void {
  injectedBridge().unregisterCallback(id);
}

// A stream of messages from one plugin command (the updater's download progress): pass the
// channel as an argument; the core sends it messages in order until the command ends.
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    this.id = transformCallback<T>((message) => this.onmessage(message));
  }

  close(): void {
    unregisterCallback(this.id);
  }

  // How the channel travels inside a JSON payload.
  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

function injectedConfig(): InjectedConfig {
  const config = window.__TALLOWMERE_CONFIG__;
  if (!config) throw new Error('The Tallowmere shell configuration is not available in this page');
  return config;
}

export function isTestHooks(): boolean {
  return window.__TALLOWMERE_CONFIG__?.testHooks === true;
}

// The mailbox's poll period a test-hook build was started with, if any.
export function testMailPollMs(): number | undefined {
  return window.__TALLOWMERE_CONFIG__?.mailPollMs;
}

// The limits of the page's Gmail requests a test-hook build was started with, each if any.
export function testMailLimits(): { requestMs?: number; transferMs?: number } {
  const config = window.__TALLOWMERE_CONFIG__;
  return { requestMs: config?.mailRequestMs, transferMs: config?.mailTransferMs };
}

// How long after an unclear send a test-hook build looks for it in Sent, if it was started so.
export function testSentCheckMs(): number | undefined {
  return window.__TALLOWMERE_CONFIG__?.mailSentCheckMs;
}

// The service origin the core was configured with (test-hook builds may point it at a fake).
export function origin(name: OriginName): string {
  return injectedConfig().origins[name];
}

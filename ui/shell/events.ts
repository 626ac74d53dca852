// Events from the core, and the handles it keeps for the page, over the bridge's commands.
import { invoke, isTestHooks, transformCallback, unregisterCallback } from './bridge';
import { call } from './commands';

interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

declare global {
  interface Window {
    __tallowmereTest?: { invoke: typeof invoke; listen: typeof listen };
  }
}

// Resolves once the core has registered the handler; the function it gives stops delivery.
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const handlerId = transformCallback<EventMessage<T>>((message) => handler(message.payload));
  let eventId: number;
  try {
    eventId = await call('plugin:event|listen', { event, handler: handlerId });
  } catch (error) {
    unregisterCallback(handlerId);
    throw error;
  }
  let listening = true;
  return () => {
    if (!listening) return;
    listening = false;
    unregisterCallback(handlerId);
    call('plugin:event|unlisten', { event, eventId }).catch((reason: unknown) =>
      console.error(`unlisten ${event}:`, reason),
    );
  };
}

// Follows an event until the returned stop runs. The stop works at once, also while the core is
// still registering the listener: the handler then never runs, and the listener is removed as soon
// as the registration resolves.
export function subscribe<T>(event: string, handler: (payload: T) => void): () => void {
  let stopped = false;
  let unlisten: (() => void) | undefined;
  listen<T>(event, (payload) => {
    if (!stopped) handler(payload);
  }).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    (reason: unknown) => console.error(`listen ${event}:`, reason),
  );
  return () => {
    stopped = true;
    unlisten?.();
  };
}

// Real-window tests drive the core through the page's own bridge.
if (isTestHooks()) {
  window.__tallowmereTest = { invoke, listen };
}

// Events from the core, and the handles it keeps for the page, over the bridge's commands. Typed by
// the event's name: `BridgeEvents` (generated from the core's description) holds every event the
// core emits with its payload, so an unknown name or a payload read as the wrong type fails the
// type check.
import { invoke, isTestHooks, transformCallback, unregisterCallback } from './bridge';
import type { BridgeEvents } from './bridge.generated';
import { call } from './commands';

export type EventName = keyof BridgeEvents;
export type EventPayload<E extends EventName> = BridgeEvents[E];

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
export async function listen<E extends EventName>(
  event: E,
  handler: (payload: EventPayload<E>) => void,
): Promise<() => void> {
  const handlerId = transformCallback<EventMessage<EventPayload<E>>>((message) =>
    handler(message.payload),
  );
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
export function subscribe<E extends EventName>(
  event: E,
  handler: (payload: EventPayload<E>) => void,
): () => void {
  let stopped = false;
  let unlisten: (() => void) | undefined;
  listen(event, (payload) => {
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

import { useEffect } from "react";
import { useLatest } from "@/lib/useLatest";
import type { Events, Listener } from "./bindings";
import { tell } from "./invoke";

type Handler<Name extends keyof Events> = (payload: Events[Name]) => void;

/** Hears a native event until the returned function is called. */
export function listen<Name extends keyof Events>(name: Name, handler: Handler<Name>) {
  const listener = (message: Event) => {
    const { event, payload } = (message as CustomEvent).detail;
    if (event === name) handler(payload);
  };
  window.addEventListener("vorlen-event", listener);
  return () => window.removeEventListener("vorlen-event", listener);
}

/** Hears a native event while the component is mounted. */
export function useNativeEvent<Name extends keyof Events>(name: Name, handler: Handler<Name>) {
  const latest = useLatest(handler);
  useEffect(() => listen(name, (payload) => latest.current(payload)), [name, latest]);
}

/**
 * Says that the page listens for the events of `listener` while the component is mounted, so that
 * the native side sends what it held while nobody did. Call it after the `useNativeEvent` that hear
 * them, whose listening then begins first.
 */
export function useListening(listener: Listener) {
  useEffect(() => {
    tell("page_listens", { listener, listening: true });
    return () => tell("page_listens", { listener, listening: false });
  }, [listener]);
}

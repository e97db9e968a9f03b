import { useEffect } from "react";
import { useLatest } from "@/lib/useLatest";
import type { Events } from "./bindings";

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

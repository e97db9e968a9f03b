import { useSyncExternalStore } from "react";

/** Something that tells its subscribers when it has changed. */
export class Observable {
  readonly #listeners = new Set<() => void>();

  subscribe = (listener: () => void) => {
    this.#listeners.add(listener);
    return () => void this.#listeners.delete(listener);
  };

  protected notify() {
    for (const listener of [...this.#listeners]) listener();
  }
}

/** A value outside React. Key handlers read it directly, so they never act on a stale render. */
export class Store<T> extends Observable {
  #value: T;

  constructor(initial: T) {
    super();
    this.#value = initial;
  }

  get = () => this.#value;

  set = (value: T) => {
    if (Object.is(value, this.#value)) return;
    this.#value = value;
    this.notify();
  };

  update(change: (value: T) => T) {
    this.set(change(this.#value));
  }
}

/** Renders again whenever `read` gives another value; it must not build a new object each time. */
export function useObserved<T>(source: Pick<Observable, "subscribe">, read: () => T): T {
  return useSyncExternalStore(source.subscribe, read);
}

export function useStore<T>(store: Pick<Store<T>, "subscribe" | "get">): T {
  return useObserved(store, store.get);
}

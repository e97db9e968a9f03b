import { type RefObject, useLayoutEffect } from "react";
import { Store, useObserved } from "@/lib/store";
import { useLatest } from "@/lib/useLatest";
import type { ActionName } from "./table";

/** How the user reached an action. */
export type Via = "button" | "shortcut" | "menu" | "command_menu" | "toolbar" | "context_menu";

/** A falsy handler means that the action is not on offer at the moment. */
export type Handlers = { [Name in ActionName]?: ((via: Via) => unknown) | false | null };

/** From the back to the front; where two offer the same key or action, the front one gets it. */
const LAYERS = ["window", "view", "overlay", "focus"] as const;

interface Options {
  layer?: (typeof LAYERS)[number];
  /** Hears keys only while the focus is inside this element, and then before anyone else. */
  within?: RefObject<Element | null>;
}

export interface Offer {
  handlers: { readonly current: Handlers };
  depth: number;
  within?: RefObject<Element | null>;
}

/** Front first. */
export const offers = new Store<readonly Offer[]>([]);

/** Offers actions for as long as the component is mounted. */
export function useActions(handlers: Handlers, { within, layer }: Options = {}) {
  const latest = useLatest(handlers);
  const depth = LAYERS.indexOf(layer ?? (within ? "focus" : "window"));
  useLayoutEffect(() => {
    const offer = { handlers: latest, depth, within };
    offers.update((all) => [offer, ...all].sort((a, b) => b.depth - a.depth));
    return () => offers.update((all) => all.filter((other) => other !== offer));
  }, [latest, depth, within]);

  // Buttons follow what is on offer without the offer losing its place.
  const offered = Object.entries(handlers).flatMap(([name, run]) => (run ? name : []));
  useLayoutEffect(() => offers.update((all) => [...all]), [offered.join()]);
}

function handlerOf(name: ActionName) {
  return offers.get().find((offer) => offer.handlers.current[name])?.handlers.current[name] || null;
}

export const isOffered = (name: ActionName) => handlerOf(name) !== null;

export function useOffered(name: ActionName) {
  return useObserved(offers, () => isOffered(name));
}

/** Runs an action if anything offers it. */
export function runAction(name: ActionName, via: Via) {
  handlerOf(name)?.(via);
}

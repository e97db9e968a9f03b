import { useEffect } from "react";
import { currentShootId, navigation } from "@/features/library/navigation";
import { useShoots } from "@/features/shoots/queries";
import { Store } from "@/lib/store";
import { sidebarState } from "./rows";

/**
 * The shoot opened on at start, until the listing of every shoot shows whether this library holds
 * it: until then, that it shows no photos says nothing of it.
 */
export const uncheckedShoot = new Store<string | null>(null);

/** Opens on the shoot that the window was on when it last closed, before the first paint. */
export function openOnRememberedShoot() {
  const { shoot } = sidebarState.get();
  if (!shoot) return;
  navigation.begin({ kind: "shoot", shootId: shoot });
  uncheckedShoot.set(shoot);
}

function remember() {
  const shoot = currentShootId() ?? "";
  const state = sidebarState.get();
  if (shoot !== state.shoot) sidebarState.choose({ ...state, shoot });
}

/**
 * Keeps the shoot as the user moves. A shoot opened on that this library does not hold, such as one
 * of another library, gives way to all photos once every shoot is listed.
 */
export function useRememberedShoot() {
  const { shoots, complete } = useShoots();
  useEffect(() => navigation.subscribe(remember), []);
  useEffect(() => {
    const shootId = uncheckedShoot.get();
    if (!complete || !shootId) return;
    if (!shoots?.some((shoot) => shoot.id === shootId)) navigation.forget(shootId);
    uncheckedShoot.set(null);
  }, [shoots, complete]);
}

import { useEffect } from "react";
import { tell } from "@/ipc";
import { isSheetOpen } from "@/ui/sheets";

/** Well inside the four seconds after which the native side takes culling to have ended. */
const PING_MS = 1000;

let lastPing = Number.NEGATIVE_INFINITY;

/** Tells the native side that the user is culling, so that background work gives way. */
export function noteCulling() {
  const now = performance.now();
  if (now - lastPing < PING_MS) return;
  lastPing = now;
  tell("cull_activity_ping");
}

function stopCulling() {
  lastPing = Number.NEGATIVE_INFINITY;
  tell("cull_activity_stop");
}

/**
 * Counts the user as culling for as long as the caller is shown in a window they are looking at,
 * with no dialog such as Settings open above it.
 */
export function useCulling() {
  useEffect(() => {
    const beat = () => {
      const looking = document.visibilityState === "visible" && document.hasFocus();
      if (looking && !isSheetOpen()) noteCulling();
    };
    beat();
    const timer = setInterval(beat, PING_MS);
    return () => {
      clearInterval(timer);
      stopCulling();
    };
  }, []);
}

import { useEffect } from "react";
import type { Screen } from "@/ipc/bindings";
import { report } from "./report";

/** Reports each time the user comes to a screen. */
export function useScreen(screen: Screen) {
  useEffect(() => report.event({ name: "screen_viewed", screen }), [screen]);
}

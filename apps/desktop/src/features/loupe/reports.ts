import type { Via } from "@/actions";
import type { LoupeShortcutAction } from "@/ipc";
import { report, Span } from "@/reporting";

/** The waits that end when the loupe has painted a photo sharp. */
export const waits = {
  opening: new Span("loupe_open"),
  advancing: new Span("cull_advance"),
  afterImport: new Span("import_to_cull"),
};

export function endWaits(outcome: "completed" | "failed" | "cancelled") {
  for (const wait of Object.values(waits)) wait.end(outcome);
}

/** Wraps a handler so that its use by keyboard is reported. */
export const counted = (action: LoupeShortcutAction, run: () => unknown) => (via: Via) => {
  if (via === "shortcut") report.event({ name: "loupe_shortcut_used", action });
  run();
};

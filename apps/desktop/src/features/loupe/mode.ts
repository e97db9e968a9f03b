import { photos, selection } from "@/features/photos/view";
import type { LoupeFrom } from "@/ipc";
import { Store } from "@/lib/store";
import { report } from "@/reporting";
import { waits } from "./reports";

/** How the photos are being looked at. The quick view lies over the grid; the loupe replaces it. */
export const mode = new Store<"grid" | "quick" | "loupe">("grid");

/** Shows the photo under the cursor, or the first. Only what is on screen is then acted on. */
export function enlarge(how: "quick" | "loupe", from: LoupeFrom = "grid") {
  if (photos.count === 0) return;
  selection.only(photos.cursor ?? 0);
  if (how === "loupe" && mode.get() !== "loupe") {
    waits.opening.begin(from);
    report.event({ name: "loupe_opened", from });
  }
  mode.set(how);
}

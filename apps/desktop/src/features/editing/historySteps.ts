import { catalogKey, rereadCatalog } from "@/features/library/catalog";
import { currentShootId } from "@/features/library/navigation";
import { stepHistory } from "@/features/photos/decisions";
import { photos, selection } from "@/features/photos/view";
import { queryClient } from "@/ipc";
import { plural } from "@/lib/format";
import { toast, toastWhileLong } from "@/ui";

const EDIT_NAMES = { cull: "decision", rotate: "rotation", remove: "removal" };

/** The photo that a step of several photos was made on, by the photos it changed. */
const madeOn = new Map<string, string>();

/** Notes that a decision of `changed` photos was made on `on`, as a burst's K is on one frame. */
export function noteStepMadeOn(changed: readonly string[], on: string) {
  for (const id of changed) madeOn.set(id, on);
}

/** The photo to go back to: the one a step changed, or the one that a step of several was made on. */
function photoOf(ids: readonly string[]) {
  if (ids.length === 1) return ids[0];
  const on = new Set(ids.map((id) => madeOn.get(id)));
  return on.size === 1 ? [...on][0] : undefined;
}

/** Undoes or redoes the last thing done in a shoot, the one shown by default, and says what. */
export async function stepAndShow(direction: "undo" | "redo", shootId = currentShootId()) {
  const stepping = { key: "history", text: direction === "undo" ? "Undoing…" : "Redoing…" };
  const stepped = await toastWhileLong(stepHistory(direction, shootId), stepping);
  if (!stepped) return toast({ key: "history", text: `Nothing to ${direction} here` });
  const { action, ids, stayed } = stepped;
  const what = `${EDIT_NAMES[action ?? "cull"]}${ids.length > 1 ? ` of ${plural(ids.length, "photo")}` : ""}`;
  const rest =
    stayed > 0
      ? `; ${plural(stayed, "more photo")} stayed as ${stayed === 1 ? "it was" : "they were"}, too far back to undo`
      : "";
  toast({ key: "history", text: `${direction === "undo" ? "Undid" : "Redid"} ${what}${rest}` });
  // Going back to the photo shows what changed, and lets the next key decide it again.
  const shown = photoOf(ids);
  await Promise.all([
    shown && !selection.marked ? photos.seek(shown) : photos.refresh(),
    rereadAfter(action),
  ]);
}

/**
 * Reads again now what the step changed beside the photos, such as the shoots' sums, so that they
 * agree with the grid as soon as it shows the step rather than when the catalog's notice is heard.
 */
function rereadAfter(action: string | null | undefined) {
  // A removal and its undo also move photos in and out of their folders.
  if (action === "remove") return rereadCatalog();
  return queryClient.invalidateQueries({ queryKey: catalogKey() });
}

import { type Handlers, useActions, type Via } from "@/actions";
import { currentShootId, useShootId } from "@/features/library/navigation";
import { autoAdvance } from "@/features/photos/cullSettings";
import { decisions, editUndoably, warnIfUndoableInPart } from "@/features/photos/decisions";
import { CULLS } from "@/features/photos/photo";
import { photos, selection } from "@/features/photos/view";
import { type CullDto, type GridRotationDirection, invoke } from "@/ipc";
import { useObserved } from "@/lib/store";
import { toast, toastFailure } from "@/ui";
import { reportDecision } from "./decisionReports";
import { stepAndShow } from "./historySteps";
import { removePhotos, trashPhotos } from "./removal";
import { addToShoot, moveToShoot } from "./shootEdits";

const nextPhoto = () => selection.only((photos.cursor ?? 0) + 1);

// A decision key pressed before any photo is chosen would otherwise seem to be ignored.
function askForAPhoto() {
  if (photos.count > 0)
    toast({ key: "no-photo", text: "Choose a photo first: click one, or press an arrow key" });
}

function decide(cull: CullDto, via: Via, advance: () => void) {
  selection.use((ids) => {
    warnIfUndoableInPart(ids.length);
    decisions.decide(ids, cull, currentShootId());
    reportDecision(cull, ids.length, via);
    if (!selection.marked && autoAdvance.get()) advance();
  }, askForAPhoto);
}

/** The four decisions. After one on a single photo, `advance` moves on if the user likes that. */
export function decisionHandlers(advance = nextPhoto): Handlers {
  return Object.fromEntries(
    CULLS.map((cull) => [`cull.${cull}`, (via: Via) => decide(cull, via, advance)]),
  );
}

async function rotate(ids: string[], direction: GridRotationDirection) {
  const shoot_uid = currentShootId();
  await editUndoably(ids, (image_ids) =>
    invoke("catalog_grid_rotate", { request: { image_ids, direction, shoot_uid } }),
  );
  await photos.refresh();
}

async function setCover(image_id: string, shoot_uid: string) {
  await invoke("catalog_grid_set_cover", { request: { image_id, shoot_uid } });
  toast({ text: "Cover set" });
}

function toggleAutoAdvance() {
  autoAdvance.choose(!autoAdvance.get());
  const text = autoAdvance.get() ? "Moving on after a decision" : "Staying put after a decision";
  toast({ key: "auto-advance", text });
}

/** Offers everything that can be done to the selected photos, in the grid and the loupe alike. */
export function usePhotoActions() {
  const shootId = useShootId();
  const selected = useObserved(selection, () => Math.min(selection.size, 2));
  const onSelection = (failure: string, edit: (ids: string[]) => Promise<unknown>) =>
    selected > 0 && (() => selection.use((ids) => edit(ids).catch(toastFailure(failure))));
  const onOne = (failure: string, edit: (id: string) => Promise<unknown>) =>
    selected === 1 && onSelection(failure, ([id = ""]) => edit(id));

  useActions({
    ...decisionHandlers(),
    "cull.toggleAutoAdvance": toggleAutoAdvance,
    "app.undo": () => stepAndShow("undo").catch(toastFailure("That could not be undone")),
    "app.redo": () => stepAndShow("redo").catch(toastFailure("That could not be redone")),
    "photo.rotateLeft": onSelection("Could not rotate", (ids) => rotate(ids, "left")),
    "photo.rotateRight": onSelection("Could not rotate", (ids) => rotate(ids, "right")),
    "shoot.add": onSelection("Could not add to the shoot", addToShoot),
    "shoot.move": onSelection("Could not move to the shoot", moveToShoot),
    "shoot.setCover": !!shootId && onOne("Could not set the cover", (id) => setCover(id, shootId)),
    "file.reveal": onOne("The file could not be shown", (imageId) =>
      invoke("catalog_reveal_image", { imageId }),
    ),
    "photo.remove": onSelection("Could not remove from the library", removePhotos),
    "file.trash": onSelection("Could not move to the Trash", trashPhotos),
  });
}

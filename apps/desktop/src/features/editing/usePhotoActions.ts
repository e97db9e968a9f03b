import { finishKeyLater, type Handlers, useActions, type Via } from "@/actions";
import { currentShootId, useShootId } from "@/features/library/navigation";
import { autoAdvance } from "@/features/photos/cullSettings";
import {
  decisions,
  editUndoably,
  historySteps,
  warnIfUndoableInPart,
} from "@/features/photos/decisions";
import { CULLS } from "@/features/photos/photo";
import { photos, selection } from "@/features/photos/view";
import { type CullDto, errorMessage, type GridRotationDirection, invoke, inWordsOf } from "@/ipc";
import { formatCount, plural } from "@/lib/format";
import { useObserved } from "@/lib/store";
import { confirm, toast, toastFailure } from "@/ui";
import { reportDecision } from "./decisionReports";
import { stepAndShow } from "./historySteps";
import { removePhotos, trashPhotos } from "./removal";
import { addToShoot, moveToShoot } from "./shootEdits";

/** Refused paths are told as the action that refused them, not as the import they were named for. */
const REVEAL_WORDS = {
  path_refused: "Vorlen does not show a file that is a link or lies outside its folder.",
};

const nextPhoto = () => selection.only((photos.cursor ?? 0) + 1);

// A decision key pressed before any photo is chosen would otherwise seem to be ignored.
function askForAPhoto() {
  if (photos.count > 0)
    toast({ key: "no-photo", text: "Choose a photo first: click one, or press an arrow key" });
}

/** How decisions move the cursor in one place. */
export interface Stepping {
  /** Moves on to the next photo. */
  advance(): void;
  /** Whether there is nothing to move on to. */
  atLast(): boolean;
  /** Puts the cursor on a photo that can be stepped to, after photos have left the list. */
  settle?(): void;
}

const GRID_STEPPING: Stepping = {
  advance: nextPhoto,
  atLast: () => photos.cursor === photos.count - 1,
};

/** The row under the cursor came back empty, so the key had no photo to decide. */
function tellRowLacking() {
  toast({
    key: "row-lacking",
    text: "Nothing was decided: the photo there could not be read. Reading the list again",
  });
  void photos.refresh();
}

function decide(cull: CullDto, via: Via, stepping: Stepping) {
  // A list that could not be read shows its failure in place of the photos, so none is decided.
  if (photos.error) return;
  // The photo that this key meets is the one that shows there once its row has been read: a slow
  // catalog holds the key, and those after it, rather than lose it.
  if (!selection.marked && photos.awaitsCurrent) {
    return finishKeyLater(photos.currentRead(), () => decide(cull, via, stepping));
  }
  if (!selection.marked && photos.lacksCurrent) return tellRowLacking();
  const { advance, atLast, settle } = stepping;
  selection.use((ids) => {
    warnIfUndoableInPart(ids.length);
    const [id] = ids;
    const single = !selection.marked;
    const wasLast = atLast();
    decisions.decide(ids, cull, currentShootId());
    reportDecision(cull, ids.length, via);
    // A photo that the decision took out of the list has already made way for the next one.
    const left = id !== undefined && photos.snapshot?.find(id) === undefined;
    if (left) settle?.();
    if (single && autoAdvance.get() && (!left || wasLast)) advance();
  }, askForAPhoto);
}

/** The four decisions. After one on a single photo, the cursor moves on if the user likes that. */
export function decisionHandlers(stepping = GRID_STEPPING): Handlers {
  return Object.fromEntries(
    CULLS.map((cull) => [`cull.${cull}`, (via: Via) => decide(cull, via, stepping)]),
  );
}

/** What a turn that failed partway had done, for the rest to join. */
interface TurnSoFar {
  turned: number;
  shoot_uid: string | null;
  operations: string[];
  /** `historySteps` when it failed: the rest joins it only if nothing was done or undone since. */
  steps: number;
}

/**
 * A turn of many photos takes several calls; one that fails after others says how far it came,
 * and the rest it offers is undone with what was turned before, unless something came between.
 */
export async function rotate(ids: string[], direction: GridRotationDirection, before?: TurnSoFar) {
  const shoot_uid = before ? before.shoot_uid : currentShootId();
  let turned = 0;
  let operations: string[] = [];
  let steps = 0;
  const joining = () => {
    const joins = before && historySteps.get() === before.steps;
    operations = joins ? before.operations : [];
    return operations;
  };
  try {
    await editUndoably(
      ids,
      async (image_ids) => {
        const request = { image_ids, direction, shoot_uid };
        const result = await invoke("catalog_grid_rotate", { request }).catch((failure) => {
          steps = historySteps.get(); // In its turn, before anything else can be done.
          throw failure;
        });
        turned += image_ids.length;
        return result;
      },
      joining,
    );
  } catch (failure) {
    if (turned === 0) throw failure;
    await photos.refresh();
    const left = ids.slice(turned);
    const done = (before?.turned ?? 0) + turned;
    const confirmed = await confirm({
      title: `Turned ${formatCount(done)} of ${plural(done + left.length, "photo")}`,
      description: `${plural(left.length, "photo was", "photos were")} not turned. ${errorMessage(failure)}`,
      confirmLabel: "Turn the rest",
    });
    if (confirmed) await rotate(left, direction, { turned: done, shoot_uid, operations, steps });
    return;
  }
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
      invoke("catalog_reveal_image", { imageId }).catch(inWordsOf(REVEAL_WORDS)),
    ),
    "photo.remove": onSelection("Could not remove from the library", removePhotos),
    "file.trash": onSelection("Could not move to the Trash", trashPhotos),
  });
}

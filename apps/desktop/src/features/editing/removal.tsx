import { runAction } from "@/actions";
import { currentShootId } from "@/features/library/navigation";
import { besideDecisions, decisions, inTurns } from "@/features/photos/decisions";
import {
  errorMessage,
  invoke,
  type RemovalPreviewDto,
  type TrashPhotoDto,
  type TrashStoppedDto,
} from "@/ipc";
import { type Count, formatBytes, formatCount, plural } from "@/lib/format";
import {
  Button,
  confirm,
  Dialog,
  dismissToast,
  Notice,
  openSheet,
  toast,
  toastFailure,
  toastWhileLong,
} from "@/ui";

const total = <T,>(items: T[], count: (item: T) => Count) =>
  items.reduce((sum, item) => sum + Number(count(item)), 0);

async function preview(kind: "remove" | "trash", ids: string[]) {
  const parts: RemovalPreviewDto[] = await besideDecisions(ids, (image_ids) =>
    invoke(`catalog_grid_${kind}_preview`, { request: { image_ids, shoot_uid: null } }),
  );
  const withoutTrash = parts
    .flatMap((part) => part.trash_drives)
    .filter((drive) => drive.support === "unsupported");
  return {
    photos: total(parts, (part) => part.photo_count),
    files: total(parts, (part) => part.file_count),
    bytes: total(parts, (part) => part.recoverable_bytes),
    unavailable: total(parts, (part) => part.unavailable_photos),
    drivesWithoutTrash: [...new Set(withoutTrash.map((drive) => drive.name))],
  };
}

/**
 * Photos in one call. Each call holds the catalog, and a decision made meanwhile waits for the
 * call under way, so few enough that one takes well under a tenth of a second.
 */
export const PHOTOS_A_REMOVAL_CALL = 100;
/**
 * Each photo's files are moved before it leaves the catalog, and the drive may be slow; the
 * decisions made meanwhile do not wait for the calls, which answer how far the move has come.
 */
export const PHOTOS_A_TRASH_CALL = 100;

/**
 * Takes the photos out in calls of their own, all of them one step that one undo takes back, or
 * part of the step that `continues` names. If anything else was written between two calls, the
 * rest go all the same, and the whole can no longer be undone. A call that fails after others went
 * answers how many went, and why the rest did not.
 */
async function removeAsOneStep(ids: string[], shoot_uid: string | null, from: string | null) {
  let continues = from;
  let removed = 0;
  let recorded = true;
  try {
    await inTurns(ids, PHOTOS_A_REMOVAL_CALL, async (image_ids) => {
      const request = { image_ids, shoot_uid, continues };
      const answer = await invoke("catalog_grid_remove", { request });
      continues ??= answer.operation_id ?? null;
      recorded &&= answer.recorded;
      removed += image_ids.length;
    });
    return { removed, continues, recorded };
  } catch (failure) {
    if (removed === 0) throw failure;
    return { removed, continues, recorded, failure };
  }
}

const whyNoUndo = (culled: boolean) =>
  `${culled ? "You went on culling" : "Something else changed the library"} while they were being removed, so Undo cannot bring them back.`;

/**
 * A large removal comes in several calls. One that fails partway says how far it came and why,
 * and offers the rest.
 */
async function removeAll(
  ids: string[],
  shoot_uid: string | null,
  from: string | null,
  done = { removed: 0, recorded: true, changesBefore: decisions.changesWritten },
) {
  const removing = { key: "history", text: `Removing ${plural(ids.length, "photo")}…` };
  const step = await toastWhileLong(removeAsOneStep(ids, shoot_uid, from), removing);
  const removed = done.removed + step.removed;
  const recorded = done.recorded && step.recorded;
  const why = whyNoUndo(decisions.changesWritten > done.changesBefore);
  if (!("failure" in step)) {
    const undo = { label: "Undo", run: () => runAction("app.undo", "button") };
    const text = `${plural(removed, "photo")} removed`;
    toast(
      recorded
        ? { key: "history", text, action: undo }
        : { key: "history", text: `${text}. ${why}` },
    );
    return;
  }
  dismissToast(removing.key);
  const rest = ids.slice(step.removed);
  const confirmed = await confirm({
    title: `Removed ${formatCount(removed)} of ${plural(removed + rest.length, "photo")}`,
    description: `${plural(rest.length, "photo is", "photos are")} still in the library. ${recorded ? "Undo brings back those that were removed." : why} ${errorMessage(step.failure)}`,
    confirmLabel: "Remove the rest",
  });
  if (confirmed) {
    await removeAll(rest, shoot_uid, step.continues, { ...done, removed, recorded });
  }
}

export async function removePhotos(ids: string[]) {
  const shoot_uid = currentShootId();
  const { photos, files } = await preview("remove", ids);
  const confirmed = await confirm({
    title: `Remove ${plural(photos, "photo")} from the library?`,
    description: `${plural(files, "file stays", "files stay")} on disk, untouched. You can undo this as long as nothing else in the library has changed, and until you quit or open another library.`,
    confirmLabel: "Remove",
  });
  if (confirmed) await removeAll(ids, shoot_uid, null);
}

interface FailuresProps {
  failed: TrashPhotoDto[];
  /** The photo that the library could not let go, and why the move stopped there. */
  stopped?: TrashStoppedDto | null;
  onClose(): void;
  onRetry(): void;
}

function TrashFailures({ failed, stopped, onClose, onRetry }: FailuresProps) {
  return (
    <Dialog
      title={`${plural(failed.length - (stopped ? 1 : 0), "photo")} could not be moved to the Trash`}
      description={
        stopped?.message ??
        (failed.every((photo) => photo.changed)
          ? "They are still in the library. The files now at their places are not the ones that were imported, so they were left alone."
          : "They are still in the library. Their drive may be disconnected, read-only or without a Trash: once that is mended, try again.")
      }
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Close</Button>
          <Button variant="primary" data-autofocus onClick={onRetry}>
            Try again
          </Button>
        </>
      }
    >
      <ul className="selectable">
        {failed.map(({ logical_id, name, files, changed }) => {
          const moved = files.filter((file) => file.moved_to_trash).map((file) => file.name);
          return (
            <li key={logical_id}>
              {name}
              {changed && <span className="soft"> (another file is at its place, left alone)</span>}
              {moved.length > 0 && <span className="soft"> ({moved.join(", ")} did go)</span>}
            </li>
          );
        })}
      </ul>
    </Dialog>
  );
}

async function confirmTrash(ids: string[]) {
  const { photos, files, bytes, unavailable, drivesWithoutTrash } = await preview("trash", ids);
  const obstacles = [
    ...(unavailable > 0
      ? [`${plural(unavailable, "photo")} cannot be reached and will stay.`]
      : []),
    ...drivesWithoutTrash.map((name) => `“${name}” has no Trash, so its photos will stay.`),
  ];
  return confirm({
    title: `Move ${plural(photos, "photo")} to the Trash?`,
    description: `${plural(files, "original file")} (${formatBytes(bytes)}) will go to the Trash and leave the library. Vorlen cannot undo this, or anything done before it; you can still restore the files from the Trash.`,
    details: obstacles.map((text) => (
      <Notice key={text} tone="warning">
        {text}
      </Notice>
    )),
    confirmLabel: "Move to Trash",
    danger: true,
  });
}

async function moveToTrash(ids: string[]) {
  const moving = { key: "history", text: `Moving ${plural(ids.length, "photo")} to the Trash…` };
  const trashing = besideDecisions(
    ids,
    (image_ids) => invoke("catalog_grid_trash", { request: { image_ids, shoot_uid: null } }),
    PHOTOS_A_TRASH_CALL,
  );
  const results = await toastWhileLong(trashing, moving);
  const outcomes = results.flatMap((result) => result.photos);
  const failed = outcomes.filter((photo) => photo.failed);
  const moved = outcomes.length - failed.length;
  if (moved > 0) toast({ key: "history", text: `${plural(moved, "photo")} moved to the Trash` });
  else dismissToast(moving.key);
  if (failed.length === 0) return;
  // Its files are in the Trash already; the library lets it go when it next opens.
  const stopped = results.find((result) => result.stopped)?.stopped;
  const retry = (close: () => void) => () => {
    close();
    const rest = failed.filter((photo) => photo.logical_id !== stopped?.logical_id);
    moveToTrash(rest.map((photo) => photo.logical_id)).catch(
      toastFailure("Could not move to the Trash"),
    );
  };
  openSheet((close) => (
    <TrashFailures failed={failed} stopped={stopped} onClose={close} onRetry={retry(close)} />
  ));
}

export async function trashPhotos(ids: string[]) {
  if (await confirmTrash(ids)) await moveToTrash(ids);
}

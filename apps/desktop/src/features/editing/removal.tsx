import { currentShootId } from "@/features/library/navigation";
import { keepToldAfterReload, tellAfterReload } from "@/features/library/status";
import { GONE, MOST_IDS_A_CALL } from "@/features/photos/DecisionWriter";
import { decisions, historySteps, inTurns, noteHistoryStep } from "@/features/photos/decisions";
import { photos as view } from "@/features/photos/view";
import { guardQuitWhile } from "@/features/quit/unsavedWork";
import {
  errorCode,
  errorMessage,
  invoke,
  inWordsOf,
  LIBRARY_CHANGED,
  type RemovalPreviewDto,
  type TrashPhotoDto,
  type TrashStoppedDto,
  toldAs,
} from "@/ipc";
import { type Count, formatBytes, formatCount, plural } from "@/lib/format";
import { chunks } from "@/lib/numbers";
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
import { stepAndShow } from "./historySteps";

/** Refused paths are told as the Trash refusing them, not as the import they were named for. */
const TRASH_WORDS = {
  path_refused:
    "Sample photos are never moved to the Trash, and neither is a file that is a link or lies outside its folder.",
};

const total = <T,>(items: T[], count: (item: T) => Count) =>
  items.reduce((sum, item) => sum + Number(count(item)), 0);

/**
 * Counts the photos and their files. No decision or undo on its way changes those of photos that
 * are on screen, so it reads at once, beside them and beside a move to the Trash.
 */
async function preview(kind: "remove" | "trash", ids: string[]) {
  const parts: RemovalPreviewDto[] = [];
  for (const image_ids of chunks(ids, MOST_IDS_A_CALL)) {
    const request = { image_ids, shoot_uid: null };
    parts.push(await invoke(`catalog_grid_${kind}_preview`, { request }));
  }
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
 * Asks before acting on `ids` and answers those to act on, none if the user said no. What the
 * question counted is what is acted on: if the view changed while it was open, as it does when the
 * phone picks one of the rejects on screen, the photos that left it are left out and the question
 * is asked again with the new count.
 */
async function askOfThoseInView(
  ids: string[],
  ask: (ids: string[], changed?: string) => Promise<boolean>,
) {
  let changed: string | undefined;
  for (let asked = ids; ; ) {
    const seen = view.snapshot;
    if (!(await ask(asked, changed))) return [];
    if (view.snapshot === seen) return asked;
    const inView = new Set((await view.ask((now) => now.allIds())) ?? []);
    const kept = asked.filter((id) => inView.has(id));
    if (kept.length === asked.length) return asked;
    const left = asked.length - kept.length;
    changed = `While you were deciding, ${formatCount(left)} of them left this view, so ${left === 1 ? "it is" : "they are"} left out.`;
    if (kept.length === 0) {
      toast({ text: "The photos you chose have left this view, so nothing was done" });
      return [];
    }
    asked = kept;
  }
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
      if (answer.changed) noteHistoryStep();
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

/**
 * Offers to undo the removal that was just made, in its own scope, for as long as it is the latest
 * step: once anything else has been done or undone, the offer is gone.
 */
function offerUndo(key: string, text: string, shoot_uid: string | null) {
  const steps = historySteps.get();
  const undo = () => {
    stopWatching();
    stepAndShow("undo", shoot_uid).catch(toastFailure("That could not be undone"));
  };
  const stopWatching = historySteps.subscribe(() => {
    if (historySteps.get() === steps) return;
    stopWatching();
    dismissToast(key);
  });
  toast({ key, text, action: { label: "Undo", run: undo } });
}

/** Each removal has a toast of its own, which no other removal, trash or undo replaces. */
let removals = 0;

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
  const removing = {
    key: `removal-${++removals}`,
    text: `Removing ${plural(ids.length, "photo")}…`,
  };
  const step = await toastWhileLong(removeAsOneStep(ids, shoot_uid, from), removing);
  const removed = done.removed + step.removed;
  const recorded = done.recorded && step.recorded;
  const why = whyNoUndo(decisions.changesWritten > done.changesBefore);
  if (!("failure" in step)) {
    const text = `${plural(removed, "photo")} removed`;
    if (recorded) offerUndo(removing.key, text, shoot_uid);
    else toast({ key: removing.key, text: `${text}. ${why}` });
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

export async function removePhotos(chosen: string[]) {
  const shoot_uid = currentShootId();
  const ids = await askOfThoseInView(chosen, async (ids, changed) => {
    const { photos, files } = await preview("remove", ids);
    return confirm({
      title: `Remove ${plural(photos, "photo")} from the library?`,
      description: `${changed ? `${changed} ` : ""}${plural(files, "file stays", "files stay")} on disk, untouched. You can undo this as long as nothing else in the library has changed, and until you quit or open another library.`,
      confirmLabel: "Remove",
    });
  });
  if (ids.length > 0) await removeAll(ids, shoot_uid, null);
}

interface FailuresProps {
  moved: number;
  failed: TrashPhotoDto[];
  /** The photos that were never tried, because a call was refused, and its reason. */
  untried?: { count: number; why: string };
  /** The photo that the library could not let go, and why the move stopped there. */
  stopped?: TrashStoppedDto;
  onClose(): void;
  onRetry(): void;
}

function TrashFailures({ moved, failed, untried, stopped, onClose, onRetry }: FailuresProps) {
  // The photo at which the library stopped has gone to the Trash, though it is still listed.
  const notMoved = failed.length - (stopped ? 1 : 0);
  const left = notMoved + (untried?.count ?? 0);
  const whyFailed = failed.every((photo) => photo.changed)
    ? "The files now at their places are not the ones that were imported, so they were left alone."
    : failed.every((photo) => photo.not_answering)
      ? "Their drive does not answer. A photo whose move had begun may still go to the Trash once it does; try again then."
      : "Their drive may be disconnected, read-only or without a Trash: once that is mended, try again.";
  const why = [untried?.why, failed.length > 0 && whyFailed].filter(Boolean).join(" ");
  return (
    <Dialog
      title={
        untried
          ? `Moved ${formatCount(moved)} of ${plural(moved + left, "photo")} to the Trash`
          : `${plural(notMoved, "photo")} could not be moved to the Trash`
      }
      description={
        stopped?.message ??
        `${left === 1 ? "1 photo is" : `${formatCount(left)} photos are`} still in the library. ${why}`
      }
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Close</Button>
          <Button variant="primary" data-autofocus onClick={onRetry}>
            {untried ? "Move the rest" : "Try again"}
          </Button>
        </>
      }
    >
      {failed.length > 0 && (
        <ul className="selectable">
          {failed.map(({ logical_id, name, files, changed, not_answering }) => {
            const went = files.filter((file) => file.moved_to_trash).map((file) => file.name);
            return (
              <li key={logical_id}>
                {name}
                {changed && (
                  <span className="soft"> (another file is at its place, left alone)</span>
                )}
                {not_answering && <span className="soft"> (its drive does not answer)</span>}
                {went.length > 0 && <span className="soft"> ({went.join(", ")} did go)</span>}
              </li>
            );
          })}
        </ul>
      )}
    </Dialog>
  );
}

async function confirmTrash(ids: string[], changed?: string) {
  const { photos, files, bytes, unavailable, drivesWithoutTrash } = await preview("trash", ids);
  const obstacles = [
    ...(unavailable > 0
      ? [`${plural(unavailable, "photo")} cannot be reached and will stay.`]
      : []),
    ...drivesWithoutTrash.map((name) => `“${name}” has no Trash, so its photos will stay.`),
  ];
  // The count of files is of every photo, and those of the photos that stay do not go.
  const going =
    obstacles.length > 0 ? "The other photos’ original files" : plural(files, "original file");
  return confirm({
    title: `Move ${plural(photos, "photo")} to the Trash?`,
    description: `${changed ? `${changed} ` : ""}${going} (${formatBytes(bytes)}) will go to the Trash and leave the library. Vorlen cannot undo this, or anything done before it; you can still restore the files from the Trash.`,
    details: obstacles.map((text) => (
      <Notice key={text} tone="warning">
        {text}
      </Notice>
    )),
    confirmLabel: "Move to Trash",
    danger: true,
  });
}

/** What a move to the Trash has done so far. */
interface TrashMove {
  key: string;
  total: number;
  moved: number;
  /** Photos in the call under way. */
  inCall: number;
}

const movesUnderWay = new Set<TrashMove>();

/** How many have gone, as far as the page knows while a call is under way. */
const gone = ({ moved, inCall }: TrashMove) =>
  inCall > 0
    ? `Between ${formatCount(moved)} and ${formatCount(moved + inCall)}`
    : formatCount(moved);

guardQuitWhile(() => {
  const [move] = movesUnderWay;
  if (!move) return;
  return {
    title: "Photos are still going to the Trash",
    description: `${gone(move)} of ${plural(move.total, "photo")} have gone. If you quit now, the move stops once the photo in hand has gone, and the others stay in the library.`,
  };
});

/**
 * How far a move that was cut short came: the photos of the call under way, whose answer never
 * came, may have gone or not.
 */
function howFar(moved: number, inCall: number) {
  const maybe =
    inCall > 0 ? `, and up to ${formatCount(inCall)} more may have gone as it stopped` : "";
  return `${formatCount(moved)} went to the Trash${maybe}. The others are still in the library they were in.`;
}

/** What the page says after a reload that cut the move short, whatever it had reached. */
function keepAccount(move: TrashMove) {
  keepToldAfterReload(
    move.key,
    `Moving ${plural(move.total, "photo")} to the Trash was stopped: ${howFar(move.moved, move.inCall)}`,
  );
}

/**
 * Sends the photos in calls of their own, all of them one move, or part of the move that `continues`
 * names. A call is refused whole for one photo that has left the library meanwhile, so such a call
 * is halved until each part has gone or is that one photo, which `gone` names. A call that is
 * refused otherwise, after others went, answers how far the move came, and why, in the Trash's words.
 */
async function trashAsOneMove(ids: string[], continues: string | null, move: TrashMove) {
  const outcomes: TrashPhotoDto[] = [];
  const gone: string[] = [];
  // Once the library cannot let a photo go, the next could only fail the same way.
  let stopped: TrashStoppedDto | undefined;
  let sent = 0;
  const send = async (image_ids: string[]): Promise<void> => {
    if (stopped) return;
    move.inCall = image_ids.length;
    keepAccount(move);
    try {
      const request = { image_ids, shoot_uid: null, continues };
      const answer = await invoke("catalog_grid_trash", { request });
      continues ??= answer.operation_id;
      outcomes.push(...answer.photos);
      stopped ??= answer.stopped ?? undefined;
      move.moved += answer.photos.filter((photo) => !photo.failed).length;
      if (answer.photos.some((photo) => photo.files.some((file) => file.moved_to_trash))) {
        noteHistoryStep(); // What was done before the move can no longer be undone.
      }
    } catch (failure) {
      if (!GONE.includes(errorCode(failure) ?? "")) throw failure;
      if (image_ids.length === 1) gone.push(...image_ids);
      else {
        const half = Math.ceil(image_ids.length / 2);
        await send(image_ids.slice(0, half));
        await send(image_ids.slice(half));
        return;
      }
    }
    sent += image_ids.length;
    move.inCall = 0;
  };
  try {
    for (const image_ids of chunks(ids, PHOTOS_A_TRASH_CALL)) {
      await send(image_ids);
      if (stopped) break;
    }
    return { outcomes, gone, sent, continues, stopped };
  } catch (refused) {
    const unanswered = move.inCall;
    move.inCall = 0;
    const failure = toldAs(TRASH_WORDS, refused);
    // Another library opened: the answer of the call under way was dropped, not refused.
    const switched = errorCode(failure) === LIBRARY_CHANGED;
    if (sent === 0 && !switched) throw failure;
    return {
      outcomes,
      gone,
      sent,
      continues,
      stopped,
      failure,
      unanswered: switched ? unanswered : 0,
    };
  }
}

const NAMES_TOLD = 5;

/** Which of `ids` had left the library before they could go, by name where the view has it. */
function goneWords(ids: string[]) {
  const wanted = new Set(ids);
  const names = new Map<string, string>();
  for (const row of view.rowsInUse()) {
    if (wanted.has(row.id) && row.filename) names.set(row.id, row.filename);
  }
  const told = [...names.values()].slice(0, NAMES_TOLD);
  const others = ids.length - told.length;
  const which = [...told, ...(others > 0 && told.length > 0 ? [plural(others, "other")] : [])];
  return `${plural(ids.length, "photo had", "photos had")} already left the library, so ${ids.length === 1 ? "it was" : "they were"} not moved${which.length > 0 ? `: ${which.join(", ")}` : ""}.`;
}

let trashes = 0;

async function moveToTrash(ids: string[], continues: string | null = null) {
  const key = `trash-${++trashes}`;
  const moving = { key, text: `Moving ${plural(ids.length, "photo")} to the Trash…` };
  const move: TrashMove = { key, total: ids.length, moved: 0, inCall: 0 };
  movesUnderWay.add(move);
  const trashing = decisions.beside(() => trashAsOneMove(ids, continues, move));
  let step: Awaited<ReturnType<typeof trashAsOneMove>>;
  try {
    step = await toastWhileLong(trashing, moving);
  } finally {
    movesUnderWay.delete(move);
    keepToldAfterReload(key, null);
  }
  const failed = step.outcomes.filter((photo) => photo.failed);
  const moved = step.outcomes.length - failed.length;
  const untried = ids.slice(step.sent);
  if ("failure" in step && errorCode(step.failure) === LIBRARY_CHANGED) {
    return tellAfterReload(
      `Moving ${plural(ids.length, "photo")} to the Trash stopped when another library opened: ${howFar(moved, step.unanswered ?? 0)}`,
    );
  }
  const told =
    step.gone.length > 0 ? { tone: "warning" as const, detail: goneWords(step.gone) } : {};
  if (moved > 0) toast({ key, text: `${plural(moved, "photo")} moved to the Trash`, ...told });
  else if (step.gone.length > 0) toast({ key, text: "No photo was moved to the Trash", ...told });
  else dismissToast(key);
  if (failed.length === 0 && untried.length === 0) return;
  const retry = (close: () => void) => () => {
    close();
    const rest = [
      ...failed.map((photo) => photo.logical_id).filter((id) => id !== step.stopped?.logical_id),
      ...untried,
    ];
    moveToTrash(rest, step.continues).catch(toastFailure("Could not move to the Trash"));
  };
  const why =
    "failure" in step
      ? { count: untried.length, why: errorMessage(step.failure) }
      : untried.length > 0
        ? { count: untried.length, why: step.stopped?.message ?? "" }
        : undefined;
  openSheet((close) => (
    <TrashFailures
      moved={moved}
      failed={failed}
      untried={why}
      stopped={step.stopped}
      onClose={close}
      onRetry={retry(close)}
    />
  ));
}

export async function trashPhotos(chosen: string[]) {
  const ids = await askOfThoseInView(chosen, confirmTrash).catch(inWordsOf(TRASH_WORDS));
  if (ids.length > 0) await moveToTrash(ids);
}

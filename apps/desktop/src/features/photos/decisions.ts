import { noteRevision } from "@/features/library/catalog";
import { tellAfterReload } from "@/features/library/status";
import { guardQuit } from "@/features/quit/unsavedWork";
import { type CullDto, invoke, type SetCullResult } from "@/ipc";
import { formatCount, plural } from "@/lib/format";
import { chunks } from "@/lib/numbers";
import { Store, useObserved } from "@/lib/store";
import { toast, toastFailure } from "@/ui";
import { noteCulling } from "./culling";
import { DecisionWriter, MOST_IDS_A_CALL } from "./DecisionWriter";
import type { Photo } from "./photo";

/** As many steps as the catalog's history keeps; an older one can no longer be undone. */
export const UNDOABLE_STEPS = 100;

/** The most photos that one edit can change and still be undone whole. */
export const UNDOABLE_PHOTOS = UNDOABLE_STEPS * MOST_IDS_A_CALL;

/**
 * One thing the user did may take several catalog operations; undo treats them as one. Only the
 * latest operations are kept, in the order in which they were first made.
 */
const siblingOperations = new Map<string, string[]>();

/**
 * How many photos the operations of one thing done changed, to tell what an undo could not reach;
 * kept while any of its operations is, since a weak map of one key a decision grew with the session.
 */
const photosChanged = new Map<string[], number>();

/**
 * Goes up with every step that the page has taken in the catalog's history, or taken back: only
 * while it stays the same is the latest step still the one that was latest.
 */
export const historySteps = new Store(0);

export const noteHistoryStep = () => historySteps.update((steps) => steps + 1);

/**
 * The photos whose decision each recent revision changed, and nothing else, so that
 * a view whose places no decision moves can keep what it has read.
 */
const decidedAt = new Map<string, readonly string[]>();
const MOST_REVISIONS_KEPT = 1000;

function noteDecided({ changed, action, revision, affected_ids }: SetCullResult) {
  if (!changed || revision == null) return;
  noteRevision(revision);
  if (action !== "cull") return;
  decidedAt.set(revision, [...affected_ids]);
  for (const oldest of decidedAt.keys()) {
    if (decidedAt.size <= MOST_REVISIONS_KEPT) break;
    decidedAt.delete(oldest);
  }
}

/**
 * The photos that decisions changed after revision `from` up to `to`, or nothing if anything else
 * may have changed meanwhile.
 */
export function decidedBetween(from: string, to: string) {
  const decided = new Set<string>();
  // Revisions count from the start of each run, so one that went back names another catalog.
  if (BigInt(to) < BigInt(from)) return undefined;
  for (let revision = BigInt(from) + 1n; revision <= BigInt(to); revision++) {
    const ids = decidedAt.get(String(revision));
    if (!ids) return undefined;
    for (const id of ids) decided.add(id);
  }
  return decided;
}

function recordOperation(result: SetCullResult, operations: string[]) {
  const { operation_id, changed, affected_ids } = result;
  noteDecided(result);
  if (changed) noteHistoryStep();
  if (!operation_id) return;
  operations.push(operation_id);
  photosChanged.set(operations, (photosChanged.get(operations) ?? 0) + affected_ids.length);
  siblingOperations.set(operation_id, operations);
  for (const [oldest, siblings] of siblingOperations) {
    if (siblingOperations.size <= UNDOABLE_STEPS) break;
    siblingOperations.delete(oldest);
    if (!siblings.some((id) => siblingOperations.get(id) === siblings))
      photosChanged.delete(siblings);
  }
}

/** How many operations are remembered for undo. */
export const rememberedOperations = () => siblingOperations.size;

const NAMES_TOLD = 5;

/** The decisions on photos that had gone were dropped; those on the others were written. */
function tellGone(ids: string[], names: string[], written: number) {
  const told = names.slice(0, NAMES_TOLD);
  const others = ids.length - told.length;
  const which = [...told, ...(others > 0 ? [plural(others, told.length ? "other" : "photo")] : [])];
  toast({
    tone: "warning",
    text: `${plural(ids.length, "photo has", "photos have")} left the library or this shoot, so ${ids.length === 1 ? "its decision was" : "their decisions were"} not saved`,
    detail: `${which.join(", ")}.${written > 0 ? ` The ${plural(written, "other decision is", "other decisions are")} saved.` : ""}`,
  });
}

/** Follows the decisions, for a view that keeps a sum of its own rather than reading it again. */
export interface DecisionWatcher {
  decided(ids: readonly string[], cull: CullDto, operations: string[]): void;
  landed(result: SetCullResult, operations: string[]): void;
  /** A decision that was shown will never be written: it was refused, or discarded. */
  takenBack(): void;
}
const watchers = new Set<DecisionWatcher>();

export function watchDecisions(watcher: DecisionWatcher) {
  watchers.add(watcher);
  return () => {
    watchers.delete(watcher);
  };
}

const refuse = toastFailure("A decision could not be saved");

export const decisions = new DecisionWriter({
  decided(ids, cull, operations) {
    noteCulling();
    for (const watcher of watchers) watcher.decided(ids, cull, operations);
  },
  landed(result, operations) {
    recordOperation(result, operations);
    for (const watcher of watchers) watcher.landed(result, operations);
  },
  refused(error) {
    refuse(error);
    for (const watcher of watchers) watcher.takenBack();
  },
  discarded() {
    for (const watcher of watchers) watcher.takenBack();
  },
  gone: tellGone,
  leftBehind: (count) =>
    tellAfterReload(
      `${plural(count, "decision was", "decisions were")} not saved, because another library ` +
        `opened before ${count === 1 ? "it" : "they"} could be written.`,
    ),
});
guardQuit(decisions);

export const useCull = (photo: Photo | undefined) =>
  useObserved(decisions, () => (photo ? decisions.cullOf(photo) : "unflagged"));

/** Says before an edit of `count` photos that undo will not reach all of it, if it will not. */
export function warnIfUndoableInPart(count: number) {
  if (count <= UNDOABLE_PHOTOS) return;
  const text =
    `Only the last ${formatCount(UNDOABLE_PHOTOS)} of these ${formatCount(count)} photos can be ` +
    "undone, and nothing done before them";
  toast({ key: "undoable-in-part", text });
}

/** Runs `call` over any number of photos, in turn with the decisions, and gathers its answers. */
export function inBatches<T>(ids: readonly string[], call: (ids: string[]) => Promise<T>) {
  return decisions.inTurn(async () => {
    const answers: T[] = [];
    for (const batch of chunks(ids, MOST_IDS_A_CALL)) answers.push(await call(batch));
    return answers;
  });
}

/**
 * Like `inBatches`, for slow work that the decisions made meanwhile need not wait for: its calls, of
 * `size` photos at most, are each a turn of their own, and those decisions land between two calls.
 * It begins once the work beside the decisions has ended, since a move to the Trash still under way
 * would write between its calls.
 */
export function inTurns<T>(
  ids: readonly string[],
  size: number,
  call: (ids: string[]) => Promise<T>,
) {
  return decisions.inSteps(
    chunks(ids, Math.min(size, MOST_IDS_A_CALL)).map((batch) => () => call(batch)),
    { afterBeside: true },
  );
}

/**
 * Like `inBatches`, for an edit that one undo should take back whole. With `joining`, asked in its
 * turn before the first call, the edit joins the operations that it answers, as the rest of an
 * edit whose first part was made just before: one undo then takes back both.
 */
export function editUndoably(
  ids: readonly string[],
  edit: (ids: string[]) => Promise<SetCullResult>,
  joining: () => string[] = () => [],
) {
  warnIfUndoableInPart(ids.length);
  let operations: string[] | undefined;
  return inBatches(ids, async (batch) => {
    operations ??= joining();
    return recordOperation(await edit(batch), operations);
  });
}

/**
 * Undoes or redoes the last thing done in a shoot. Answers nothing if there is no such thing. It
 * waits for a move to the Trash under way, which ends the undo of all that was done before it.
 * `stayed` counts the photos of an undone edit whose first steps the history no longer held.
 */
export function stepHistory(direction: "undo" | "redo", shootId: string | null) {
  const request = { shoot_uid: shootId };
  const step = async () => {
    const result = await invoke(`catalog_cull_${direction}`, { request });
    noteDecided(result);
    noteHistoryStep();
    return result;
  };
  const stepped = async () => {
    if (!(await invoke("catalog_cull_availability", { request }))[`can_${direction}`]) return;
    let result = await step();
    const { action, affected_ids: ids, operation_id } = result;
    const operations = siblingOperations.get(operation_id ?? "");
    const steps = operations?.length ?? 1;
    let done = 1;
    for (; done < steps && result[`can_${direction}`]; done++) {
      result = await step();
      ids.push(...result.affected_ids);
    }
    const changed = (operations && photosChanged.get(operations)) ?? ids.length;
    const stayed = direction === "undo" && done < steps ? Math.max(0, changed - ids.length) : 0;
    return { action, ids, stayed };
  };
  return decisions.inTurn(stepped, { afterBeside: true });
}

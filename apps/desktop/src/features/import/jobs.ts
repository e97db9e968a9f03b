import {
  type EjectCardResult,
  errorCode,
  invoke,
  type JobProgress,
  type ShootsPageDto,
} from "@/ipc";
import { Store } from "@/lib/store";
import { countBucket, failureCode, report } from "@/reporting";
import { isCopy } from "./copy/verdict";

export type Completed = Extract<JobProgress["phase"], { kind: "completed" }>;

export interface Job {
  progress?: JobProgress;
  label?: string;
  /** How many photo files its plan counted. */
  expected?: number;
  /** Started or resumed in this window, as opposed to found. */
  own?: boolean;
  /** Its end has been dealt with. */
  concluded?: boolean;
  hidden?: boolean;
  /** What came of asking to eject its card. */
  ejected?: EjectCardResult;
}

/**
 * Every job that this window has heard of and the native side still keeps, by id, oldest first.
 * That side keeps only the latest of the finished jobs, so this forgets those it has dropped.
 */
export const jobs = new Store<ReadonlyMap<string, Job>>(new Map());

export function amendJob(id: string, change: Job) {
  jobs.update((all) => new Map(all).set(id, { ...all.get(id), ...change }));
}

/** Events can overtake each other, and the answer that names their job. */
export function noteProgress(progress: JobProgress) {
  const { progress: known, own } = jobs.get().get(progress.job_id) ?? {};
  if (known && Number(progress.seq) < Number(known.seq)) return;
  // A finished job moves on only when its card is ejected, pulled or put back, which its phase says.
  const settled = progress.phase.kind === "completed" && known?.phase.kind === "completed";
  amendJob(progress.job_id, settled ? { progress, ejected: undefined } : { progress });
  const { phase } = progress;
  // The native side drops the oldest finished jobs when one more starts or ends.
  if (!known || (isOver(progress) && !isOver(known))) forgetDroppedJobs();
  if (own && phase.kind === "failed" && known?.phase.kind !== "failed") {
    report.event({ name: "import_failed", error_code: failureCode(phase.error.code) });
  }
}

const OVER: ReadonlySet<JobProgress["phase"]["kind"]> = new Set([
  "completed",
  "cancelled",
  "interrupted",
  "failed",
]);

/** Over, however it ended, as the native side counts the finished jobs that it keeps. */
const isOver = ({ kind, phase }: JobProgress) => kind !== "identity_check" && OVER.has(phase.kind);

/**
 * Forgets the finished jobs that the native side no longer knows, which it drops when one more
 * has ended, so that no row offers what can no longer be done.
 */
function forgetDroppedJobs() {
  if (checking) {
    checkAgain = true;
    return;
  }
  checking = (async () => {
    do {
      checkAgain = false;
      await forgetDropped();
    } while (checkAgain);
  })().finally(() => {
    checking = undefined;
  });
}
let checking: Promise<void> | undefined;
let checkAgain = false;

async function forgetDropped() {
  for (const [id, { progress }] of jobs.get()) {
    if (!progress || !isOver(progress)) continue;
    try {
      await invoke("import_status", { request: { job_id: id } });
    } catch (error) {
      // Any other failure says nothing of whether the job is kept.
      if (errorCode(error) === "job_not_found") forgetJob(id);
    }
  }
}

function forgetJob(id: string) {
  jobs.update((all) => {
    const kept = new Map(all);
    kept.delete(id);
    return kept;
  });
}

/** Learns of the jobs that are running, or that an earlier run left unfinished. */
export async function loadJobs() {
  for (const { label, progress } of await invoke("import_running")) {
    amendJob(progress.job_id, { label });
    noteProgress(progress);
  }
}

type Turn = "import_started" | "import_cancelled" | "import_resumed" | "import_discarded";

export function reportJob(name: Turn, id: string) {
  const { expected, progress } = jobs.get().get(id) ?? {};
  const seen = progress && "counts" in progress.phase ? progress.phase.counts.files_seen : 0;
  report.event({ name, count_bucket: countBucket(expected ?? seen) });
}

export async function cancelJob(job_id: string) {
  await invoke("import_cancel", { request: { job_id } });
  reportJob("import_cancelled", job_id);
}

export async function resumeJob(job_id: string) {
  await invoke("import_resume", { request: { job_id } });
  amendJob(job_id, { own: true, concluded: false });
  reportJob("import_resumed", job_id);
  noteProgress(await invoke("import_status", { request: { job_id } }));
}

export async function discardJob(job_id: string) {
  await invoke("import_discard", { request: { job_id } });
  amendJob(job_id, { hidden: true });
  reportJob("import_discarded", job_id);
}

/** The shoots that a completed import put its photos in. */
export const shootsOf = ({ shoot_uid, shoots }: Completed) =>
  shoot_uid ? [shoot_uid] : shoots.map((shoot) => shoot.shoot_uid);

/**
 * Dismisses the finished imports in place whose every shoot has been removed: their card would
 * speak of photos that are gone. A copy keeps its card, whose verdict is about the card itself.
 */
export function dismissJobsOf(removed: ReadonlySet<string>) {
  for (const [id, { progress, hidden }] of jobs.get()) {
    const phase = progress?.phase;
    if (hidden || progress?.kind !== "import" || phase?.kind !== "completed") continue;
    if (isCopy(phase.counts)) continue;
    const shoots = shootsOf(phase);
    if (shoots.length === 0 || !shoots.every((shoot) => removed.has(shoot))) continue;
    // Kept out of sight all the same: what it spoke of is gone whether or not this lands.
    discardJob(id).catch(() => amendJob(id, { hidden: true }));
  }
}

const SHOOT_PAGE = 500;

/** Every shoot the library holds now, by id, read afresh. */
async function shootIdsNow() {
  const ids = new Set<string>();
  let cursor: string | null = null;
  do {
    const page: ShootsPageDto = await invoke("shoots_list_page", {
      request: { limit: SHOOT_PAGE, cursor },
    });
    for (const shoot of page.shoots) ids.add(shoot.id);
    cursor = page.next_cursor;
  } while (cursor);
  return ids;
}

/**
 * Dismisses the finished imports in place whose shoots have all gone, whenever and however they
 * went: before this window opened, or with the sample photos. Only the jobs known before the
 * shoots are read are judged, so a shoot that an import has just made is always among them.
 */
export async function dismissJobsOfGoneShoots() {
  const judged = [...jobs.get()].flatMap(([, { progress }]) =>
    progress?.phase.kind === "completed" ? shootsOf(progress.phase) : [],
  );
  if (judged.length === 0) return;
  // Cards that could not be judged stay, as they were.
  const held = await shootIdsNow().catch(() => undefined);
  if (held) dismissJobsOf(new Set(judged.filter((shoot) => !held.has(shoot))));
}

/** Looks through a library folder for photos that are new, back again or missing. */
export async function startRescan(root_id: string, label: string) {
  const grouping = { kind: "single", shoot: { kind: "none" } } as const;
  const { job_id } = await invoke("import_start", {
    request: { root_id, kind: "rescan", grouping },
  });
  amendJob(job_id, { label, own: true });
}

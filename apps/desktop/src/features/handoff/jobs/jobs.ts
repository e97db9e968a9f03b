import { rereadLibraryFacts } from "@/features/guides/guides";
import {
  type HandoffJobProgressDto,
  type HandoffTarget,
  invoke,
  queryClient,
  type TargetKind,
} from "@/ipc";
import { plural } from "@/lib/format";
import { Store } from "@/lib/store";
import { countBucket, report } from "@/reporting";
import { type Toast, toastFollowing } from "@/ui";
import { refusalOf } from "../messages";
import {
  dismissedJobs,
  dropDismissed,
  forget,
  noteDismissed,
  type RememberedJob,
  remember,
  rememberedJobs,
} from "./remembered";

const POLL_MS = 200;
/** How often a job that waits for a drive's last call is asked whether it still does. */
const HELD_POLL_MS = 2000;
/** A status that cannot be read is read again, ever more slowly, but never taken for an outcome. */
const RETRY_MS = [200, 500, 1000, 2000, 5000];
const RESTORE_TRIES = 3;

const TARGET_KINDS: Record<HandoffTarget, TargetKind> = {
  lightroom_xmp: "app",
  package: "folder",
  selects: "folder",
  preset: "other",
};

export interface Job extends RememberedJob {
  /** Whether a run is being followed. A job that no run follows any more is "stopped". */
  live: boolean;
  /** How many files the job writes, counting those that earlier runs wrote. */
  due?: number;
  /** How many of them earlier runs wrote, before a quit or a switch of library stopped them. */
  before?: number;
  status?: HandoffJobProgressDto;
}

export const jobs = new Store<ReadonlyMap<string, Job>>(new Map());

export const reportKey = (uid: string) => ["handoff-report", uid];

let library = "";

const show = (job: Job) => jobs.update((all) => new Map(all).set(job.uid, job));
const statusOf = (job_uid: string) => invoke("handoff_status", { request: { job_uid } });
const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const retryDelay = (failures: number) => RETRY_MS[Math.min(failures, RETRY_MS.length) - 1] ?? 0;

/** The job's status; `unknown` for one that this library does not have, `unread` when it failed. */
async function readStatus(uid: string): Promise<HandoffJobProgressDto | "unknown" | "unread"> {
  try {
    return await statusOf(uid);
  } catch (error) {
    return refusalOf(error) === "job_unavailable" ? "unknown" : "unread";
  }
}

export function dismissJob(uid: string) {
  noteDismissed(library, uid);
  jobs.update((all) => new Map([...all].filter(([other]) => other !== uid)));
}

function reportStep(
  step: "started" | "completed" | "cancelled",
  { photos, target }: RememberedJob,
) {
  const facts = { count_bucket: countBucket(photos), target_kind: TARGET_KINDS[target] };
  report.event({ name: `handoff_${step}`, ...facts });
}

/** Shows a job that is not running, as `status` has it. */
function settle(job: Job, status: HandoffJobProgressDto | undefined) {
  show({ ...job, live: false, status });
  void queryClient.invalidateQueries({ queryKey: reportKey(job.uid) });
  if (status?.stage === "waiting_for_last_call") void watchHeld(job.uid);
  if (status?.state === "failed") report.event({ name: "handoff_failed", error_code: "io" });
  if (status?.state === "completed" || status?.state === "cancelled") {
    rereadLibraryFacts();
    forget(library, job.uid);
    reportStep(status.state, job);
  }
}

/**
 * Asks again after a job that waits for a drive's last call, until it no longer waits, so that its
 * row and its report tell what that call did once it ends.
 */
async function watchHeld(uid: string) {
  const followed = library;
  for (;;) {
    await wait(HELD_POLL_MS);
    const job = jobs.get().get(uid);
    if (library !== followed || !job || job.live) return;
    const read = await readStatus(uid);
    if (read === "unknown") return;
    if (read === "unread" || read.stage === "waiting_for_last_call") continue;
    // An outcome already told, such as a discard's, is not told again.
    if (read.state !== job.status?.state) return settle(job, read);
    show({ ...job, status: read });
    return queryClient.invalidateQueries({ queryKey: reportKey(uid) });
  }
}

/**
 * Polls until the run ends. A status that cannot be read is read again: the run goes on meanwhile.
 * Once another library is open, the job is left to be restored with its own.
 */
export async function followRun(
  { uid, title, target, photos }: RememberedJob,
  due?: number,
  before = 0,
) {
  const job = { uid, title, target, photos };
  const followed = library;
  remember(library, job);
  let status: HandoffJobProgressDto | undefined;
  let failures = 0;
  for (;;) {
    show({ ...job, live: true, due, before, status });
    await wait(failures === 0 ? POLL_MS : retryDelay(failures));
    if (library !== followed) return;
    const read = await readStatus(uid);
    if (typeof read === "string") {
      failures += 1;
      continue;
    }
    failures = 0;
    status = read;
    if (status.state !== "running") break;
  }
  settle({ ...job, live: false }, status);
  // The job's row may be out of sight.
  toastFollowing(`handoff-${uid}`, jobs, () => outcomeWords(uid));
}

/**
 * How a job that no run follows ended, if that needs telling; nothing once it runs again, was
 * cancelled or dismissed, so that a notice of its end never stands beside a run that goes on.
 */
function outcomeWords(uid: string): Omit<Toast, "key"> | undefined {
  const job = jobs.get().get(uid);
  if (!job || job.live || job.status?.state === "cancelled") return undefined;
  if (job.status?.state === "completed")
    return { tone: "success", text: `The hand-off of ${job.title} has finished` };
  return { tone: "warning", text: `The hand-off of ${job.title} needs a look` };
}

export function followNewJob(job: RememberedJob, files: number) {
  reportStep("started", job);
  void followRun(job, files);
}

export async function cancelJob(job: Job) {
  await invoke("handoff_cancel", { request: { job_uid: job.uid } });
  if (!job.live) settle(job, await statusOf(job.uid));
}

/** A status read until it could be, or tried a few times. */
async function restoredStatus(uid: string) {
  let read = await readStatus(uid);
  for (let tries = 1; read === "unread" && tries < RESTORE_TRIES; tries += 1) {
    await wait(retryDelay(tries));
    read = await readStatus(uid);
  }
  return read;
}

/**
 * Forgets the dismissals of the jobs that this library's ledger has ended. The page keeps them by
 * the library's name, which another library may have too: one whose ledger does not have the job
 * at all, or cannot be read, leaves its dismissal alone.
 */
async function pruneDismissed(dismissed: ReadonlySet<string>, listed: ReadonlySet<string>) {
  const ended = new Set<string>();
  for (const uid of dismissed) {
    if (!listed.has(uid) && typeof (await readStatus(uid)) !== "string") ended.add(uid);
  }
  if (ended.size > 0) dropDismissed(library, ended);
}

/**
 * The jobs that the page remembers, which it named, and those that the ledger has unfinished
 * though the page's storage lost them.
 */
async function jobsToRestore(remembered: RememberedJob[]) {
  const listing = await invoke("handoff_unfinished").catch(() => undefined);
  const listed = listing ?? [];
  const dismissed = dismissedJobs(library);
  if (listing) await pruneDismissed(dismissed, new Set(listing.map((job) => job.job_uid)));
  const known = new Set(remembered.map((job) => job.uid));
  const forgotten = listed
    .filter((job) => !known.has(job.job_uid) && !dismissed.has(job.job_uid))
    .map(({ job_uid, target, photos }) => ({
      uid: job_uid,
      title: plural(photos, "photo"),
      target: target as HandoffTarget,
      photos: Number(photos),
    }));
  return [...remembered, ...forgotten];
}

/**
 * Brings back the jobs that this library was left with, following those that still run. One whose
 * status cannot be read is shown as stopped, to be resumed or discarded, rather than hidden.
 */
export async function restoreJobs(openLibrary: string) {
  library = openLibrary;
  for (const job of await jobsToRestore(rememberedJobs(library))) {
    const read = await restoredStatus(job.uid);
    // One that is unknown here belongs to another library of the same name.
    if (read === "unknown" || library !== openLibrary) continue;
    const status = read === "unread" ? undefined : read;
    if (status?.state === "completed" || status?.state === "cancelled") forget(library, job.uid);
    if (jobs.get().has(job.uid)) continue;
    // A run goes on though the page was loaded again, and is followed to its end as before.
    if (status?.state === "running") void followRun(job);
    else {
      show({ ...job, live: false, status });
      if (status?.stage === "waiting_for_last_call") void watchHeld(job.uid);
    }
  }
}

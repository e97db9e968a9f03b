import { rereadLibraryFacts } from "@/features/guides/guides";
import {
  type HandoffJobProgressDto,
  type HandoffTarget,
  invoke,
  queryClient,
  type TargetKind,
} from "@/ipc";
import { Store } from "@/lib/store";
import { countBucket, report } from "@/reporting";
import { toast } from "@/ui";
import { forget, type RememberedJob, remember, rememberedJobs } from "./remembered";

const POLL_MS = 200;

const TARGET_KINDS: Record<HandoffTarget, TargetKind> = {
  lightroom_xmp: "app",
  package: "folder",
  selects: "folder",
  preset: "other",
};

export interface Job extends RememberedJob {
  /** Whether a run is being followed. The ledger also says "running" of a job that a quit stopped. */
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

export function dismissJob(uid: string) {
  forget(library, uid);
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
  if (status?.state === "failed") report.event({ name: "handoff_failed", error_code: "io" });
  if (status?.state === "completed" || status?.state === "cancelled") {
    rereadLibraryFacts();
    forget(library, job.uid);
    reportStep(status.state, job);
  }
}

/** Polls until the run ends. If its status cannot be read, the job is left to be resumed. */
export async function followRun(
  { uid, title, target, photos }: RememberedJob,
  due?: number,
  before = 0,
) {
  const job = { uid, title, target, photos };
  remember(library, job);
  let status: HandoffJobProgressDto | undefined;
  do {
    show({ ...job, live: true, due, before, status });
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
    status = await statusOf(uid).catch(() => undefined);
  } while (status?.state === "running");
  settle({ ...job, live: false }, status);
  // The job's row may be out of sight.
  if (status?.state === "completed")
    toast({ tone: "success", text: `The hand-off of ${title} has finished` });
  else if (status?.state !== "cancelled")
    toast({ tone: "warning", text: `The hand-off of ${title} needs a look` });
}

export function followNewJob(job: RememberedJob, files: number) {
  reportStep("started", job);
  void followRun(job, files);
}

export async function cancelJob(job: Job) {
  await invoke("handoff_cancel", { request: { job_uid: job.uid } });
  if (!job.live) settle(job, await statusOf(job.uid));
}

/** Brings back the jobs that this library was left with. */
export async function restoreJobs(openLibrary: string) {
  library = openLibrary;
  for (const job of rememberedJobs(library)) {
    // One that is unknown here belongs to another library of the same name.
    const status = await statusOf(job.uid).catch(() => undefined);
    if (status && !jobs.get().has(job.uid)) show({ ...job, live: false, status });
    if (status?.state === "completed" || status?.state === "cancelled") forget(library, job.uid);
  }
}

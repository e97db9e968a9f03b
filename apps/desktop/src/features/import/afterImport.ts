import { noteCatalogChange } from "@/features/library/catalog";
import { goToShoot, navigation, type Place } from "@/features/library/navigation";
import { mode } from "@/features/loupe/mode";
import { beginPass, pass, startPass } from "@/features/loupe/pass";
import { waits } from "@/features/loupe/reports";
import { chooseCullAfterImport, cullAfterImport } from "@/features/photos/cullSettings";
import { MOST_IDS_A_CALL } from "@/features/photos/DecisionWriter";
import { decisions } from "@/features/photos/decisions";
import { retryFailedPictures } from "@/features/photos/Thumbnail";
import { photos } from "@/features/photos/view";
import { invoke, type JobProgress } from "@/ipc";
import { dotted, plural } from "@/lib/format";
import { countBucket, report } from "@/reporting";
import { isToastShown, type Toast, toast, toastFollowing } from "@/ui";
import { judgeAutostart, type Verdict } from "./autostart";
import { copyVerdict, isCopy } from "./copy/verdict";
import { showReport } from "./ImportReport";
import { outcome } from "./jobStatus";
import { amendJob, type Completed, type Job, jobs, shootsOf } from "./jobs";

let watchedFrom: Place | undefined;

/** Notes that the user is waiting here for an import. Going elsewhere counts as being busy. */
export function awaitImportHere() {
  watchedFrom = navigation.get().here;
}

function userIsBusy() {
  const occupied = document.querySelector('[role="dialog"], [role="menu"], input:focus');
  const elsewhere = mode.get() !== "grid" || navigation.get().here !== watchedFrom;
  // Someone who has begun choosing photos is about to press a key that is meant for them.
  return occupied !== null || elsewhere || photos.cursor !== undefined;
}

function offerToTurnOff() {
  const undo = { label: "Undo", run: () => chooseCullAfterImport(true, "toast") };
  const run = () => {
    chooseCullAfterImport(false, "toast");
    toast({ text: "Culling will no longer start by itself", action: undo });
  };
  toast({ text: "Culling starts by itself after an import", action: { label: "Turn off", run } });
}

/** Whoever leaves a pass they never asked for without deciding anything may not want the next. */
function watchUnaskedPass() {
  let decided = false;
  const stopWatchingDecisions = decisions.subscribe(() => {
    decided ||= decisions.count() > 0;
  });
  const stopWatchingPass = pass.subscribe(() => {
    if (pass.get()) return;
    stopWatchingDecisions();
    stopWatchingPass();
    if (!decided) offerToTurnOff();
  });
}

async function startIfEligible(verdict: Verdict): Promise<Verdict> {
  if (verdict.outcome !== "started") return verdict;
  try {
    waits.afterImport.begin();
    await startPass(verdict.shoot.id, "all", "auto");
    if (pass.get()) watchUnaskedPass();
    return verdict;
  } catch {
    return { outcome: "offered", reason: "timeout", shoot: verdict.shoot };
  }
}

/** Starts culling or opens the shoot, as far as that is welcome. Answers the offer, if any. */
async function followUp(phase: Completed) {
  const { counts } = phase;
  const ids = shootsOf(phase);
  const request = { shoot_ids: ids.slice(0, MOST_IDS_A_CALL) };
  const facts = await invoke("shoots_cull_facts", { request }).catch(() => undefined);
  report.event({
    name: "import_completed",
    count_bucket: countBucket(counts.files_seen),
    new_photos_bucket: countBucket(counts.photos),
  });
  const busy = userIsBusy();
  if (!busy && facts?.length === 1 && facts[0]) goToShoot(facts[0].id);
  const verdict = await startIfEligible(
    judgeAutostart({
      enabled: cullAfterImport.get(),
      newPhotos: Number(counts.imported) && Number(counts.photos),
      shoots: facts,
      passHeld: pass.get() !== undefined,
      busy,
    }),
  );
  report.event({
    name: "cull_autostart_evaluated",
    outcome: verdict.outcome,
    reason: verdict.reason,
  });
  if (verdict.outcome !== "offered") return undefined;
  return { label: "Start culling", run: () => beginPass(verdict.shoot.id, "all", "offered") };
}

// An import that added nothing made no shoot of its name, so the title names none.
function outcomeTitle(kind: JobProgress["kind"], label: string, { counts }: Completed) {
  if (kind === "rescan") return `Rescanned “${label}”`;
  return Number(counts.imported) > 0 ? `Imported “${label}”` : "Import finished";
}

function outcomeToast(
  job_id: string,
  label: string,
  kind: JobProgress["kind"],
  phase: Completed,
  offer: Toast["action"],
) {
  const review = { label: "Review", run: () => showReport(job_id, label) };
  return {
    key: job_id,
    text: outcomeTitle(kind, label, phase),
    ...outcomeNotice(phase),
    action: offer ?? (Number(phase.attention) > 0 ? review : undefined),
  };
}

/**
 * Tells the outcome of a job, and keeps the toast true while it stays: a preview that fails after
 * the end adds a problem to the count, and a job that runs again has no outcome until it ends.
 */
async function conclude(
  { label = "Import" }: Job,
  { job_id, kind }: JobProgress,
  phase: Completed,
) {
  noteCatalogChange();
  retryFailedPictures();
  const offer = kind === "import" ? await followUp(phase) : undefined;
  let told = outcomeToast(job_id, label, kind, phase, offer);
  tellLaterProblems(job_id, label, phase);
  toastFollowing(job_id, jobs, () => {
    const job = jobs.get().get(job_id);
    // One that the list has dropped ended as it was told.
    if (!job) return told;
    const latest = job.progress;
    if (latest?.phase.kind !== "completed") return undefined;
    told = outcomeToast(job_id, job.label ?? label, latest.kind, latest.phase, offer);
    return told;
  });
}

/**
 * The previews of an import's photos may find more problems once its outcome was told. While the
 * outcome's toast is shown it counts them itself; once it has gone, a toast of their own says how
 * many more were found, so that the count on the job's card never grows without a word. Until the
 * job runs again or leaves the list.
 */
function tellLaterProblems(job_id: string, label: string, { attention }: Completed) {
  const key = `${job_id}:later-problems`;
  let seen = Number(attention);
  let since: number | undefined;
  const stop = jobs.subscribe(() => {
    const job = jobs.get().get(job_id);
    const phase = job?.progress?.phase;
    if (phase?.kind !== "completed") return stop();
    const now = Number(phase.attention);
    if (now <= seen) return;
    if (since === undefined && isToastShown(job_id)) {
      seen = now;
      return;
    }
    since ??= seen;
    seen = now;
    toast({
      key,
      tone: "warning",
      text: `Making previews for “${job?.label ?? label}” found ${plural(now - since, "more problem")}`,
      detail: `${plural(now, "problem")} in all`,
      action: { label: "Review", run: () => showReport(job_id, job?.label ?? label) },
    });
  });
}

/** The outcome's words and tone: a warning always says what it warns of. */
export function outcomeNotice({ counts, attention }: Completed) {
  const problems = Number(attention);
  const copied = isCopy(counts);
  return {
    tone: problems > 0 || (copied && !counts.all_verified) ? "warning" : "success",
    detail: dotted(
      (copied ? copyVerdict : outcome)(counts),
      problems > 0 && plural(problems, "problem"),
    ),
  } as const;
}

/** Deals once with each job of this window that has completed. */
export function concludeCompletedJobs() {
  for (const id of jobs.get().keys()) {
    const job = jobs.get().get(id);
    if (!job?.own || job.concluded || job.progress?.phase.kind !== "completed") continue;
    amendJob(id, { concluded: true });
    void conclude(job, job.progress, job.progress.phase);
  }
}

import { useEffect } from "react";
import { useActions, type Via } from "@/actions";
import { removedShoots } from "@/features/shoots/commands";
import { invoke, type JobProgress, useListening, useNativeEvent } from "@/ipc";
import { sentence } from "@/lib/format";
import { useStore } from "@/lib/store";
import { toast, toastFailure, toastFollowing } from "@/ui";
import { concludeCompletedJobs } from "./afterImport";
import { ejectCard, ejectWords, importCardAgain, offersEject } from "./copy/eject";
import { useCardPrompt } from "./copy/useCardPrompt";
import { dayBoundary } from "./dayBoundary";
import { showImportSheet } from "./ImportSheet";
import { resume } from "./JobRows";
import { jobStatus } from "./jobStatus";
import type { Job } from "./jobs";
import { dismissJobsOf, dismissJobsOfGoneShoots, jobs, loadJobs, noteProgress } from "./jobs";
import "./quitDuringCopy";

const REFUSED = "That cannot be imported";

function pickFolder(via: Via) {
  invoke("import_pick_source").then(
    (source) => source && showImportSheet(source, via),
    toastFailure(REFUSED),
  );
}

/** The newest job for which `offers` holds, with its progress. */
function newest(
  all: ReadonlyMap<string, Job>,
  offers: (job: Job, progress: JobProgress) => boolean,
) {
  const found = [...all].findLast(
    ([, job]) => !job.hidden && job.progress && offers(job, job.progress),
  );
  return found?.[0];
}

const isStopped = (job: Job, progress: JobProgress) =>
  progress.kind !== "identity_check" && jobStatus(progress, job.expected).stage === "stopped";

const hasCard = (job: Job, { phase }: JobProgress) =>
  phase.kind === "completed" && offersEject(job, phase);

/**
 * Tells what came of the eject wherever the window is. The card's word may change while that is
 * shown (ejected from the job's row after all, pulled, put back), and the notice follows it.
 */
async function ejectFromMenu(id: string) {
  if (!(await ejectCard(id))) return;
  toastFollowing(`eject-${id}`, jobs, () => ejectWords(jobs.get().get(id)));
}

/** Offers what the rows of the newest jobs offer, wherever the window is. */
function useJobActions() {
  const all = useStore(jobs);
  const stopped = newest(all, isStopped);
  const ejectable = newest(all, hasCard);
  useActions({
    "import.resume": stopped !== undefined && (() => resume(stopped)),
    "import.eject":
      ejectable !== undefined &&
      (() => ejectFromMenu(ejectable).catch(toastFailure("It could not be ejected"))),
    "import.card":
      ejectable !== undefined &&
      ((via) =>
        importCardAgain(ejectable).then(
          (source) => showImportSheet(source, via),
          toastFailure("The card could not be imported"),
        )),
  });
}

/** Lets folders be picked or dropped, and follows their imports, while a library is open. */
export function useImporting() {
  useActions({ "sidebar.import": pickFolder });
  useJobActions();
  useNativeEvent("source-dropped", ({ source }) => showImportSheet(source, "drag"));
  useNativeEvent("source-drop-refused", ({ error }) =>
    toast({ tone: "error", text: REFUSED, detail: sentence(error.message) }),
  );
  // A folder dropped before the library screen was up is taken up now.
  useListening("drops");
  useCardPrompt();
  useNativeEvent("job-progress", noteProgress);
  useEffect(() => {
    dayBoundary.load();
    loadJobs()
      .then(dismissJobsOfGoneShoots)
      .catch(toastFailure("Unfinished imports could not be listed"));
    return jobs.subscribe(concludeCompletedJobs);
  }, []);
  useEffect(() => removedShoots.subscribe(() => dismissJobsOf(removedShoots.get())), []);
}

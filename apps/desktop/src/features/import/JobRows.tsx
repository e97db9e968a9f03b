import { useMutation } from "@tanstack/react-query";
import { X } from "lucide-react";
import type { JobProgress } from "@/ipc";
import { plural } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Button, confirm, IconButton, ProgressBar, toastFailure } from "@/ui";
import { ejectNow, ejectWords, importCardAgain, mayEject, offersEject } from "./copy/eject";
import { canTryAgain, isCopy } from "./copy/verdict";
import { showReport } from "./ImportReport";
import { showImportSheet } from "./ImportSheet";
import { jobStatus } from "./jobStatus";
import { amendJob, type Completed, cancelJob, discardJob, type Job, jobs, resumeJob } from "./jobs";
import "./JobRows.css";

const KIND_LABELS = { import: "Import", rescan: "Rescan", identity_check: "Checking photos" };

async function discard(id: string) {
  const confirmed = await confirm({
    title: "Discard this import?",
    description:
      "The photos it has already imported stay in the library. It can no longer be resumed.",
    confirmLabel: "Discard",
  });
  if (confirmed) await discardJob(id).catch(toastFailure("It could not be discarded"));
}

export const resume = (id: string) => resumeJob(id).catch(toastFailure("It could not be resumed"));

function NextSteps(props: { id: string; label: string; job: Job; phase: Completed }) {
  const { id, label, job, phase } = props;
  const ejected = ejectWords(job);
  // Only the eject itself is under way: while its question is open, nothing is.
  const eject = useMutation({
    mutationFn: ejectNow,
    onError: toastFailure("It could not be ejected"),
  });
  const ask = async () => {
    if (await mayEject(id)) eject.mutate(id);
  };
  const again = useMutation({
    mutationFn: importCardAgain,
    onSuccess: (source) => showImportSheet(source, "button"),
    onError: toastFailure("The card could not be imported"),
  });
  return (
    <>
      {ejected && <div className="job-text">{ejected.text}</div>}
      <div className="job-actions">
        {offersEject(job, phase) && (
          <>
            <Button size="small" busy={again.isPending} onClick={() => again.mutate(id)}>
              Import card
            </Button>
            <Button size="small" busy={eject.isPending} onClick={() => void ask()}>
              Eject card
            </Button>
          </>
        )}
        {canTryAgain(phase.counts) && (
          <Button size="small" onClick={() => resume(id)}>
            Try again
          </Button>
        )}
        {Number(phase.attention) > 0 && (
          <Button size="small" onClick={() => showReport(id, label)}>
            Review {plural(phase.attention, "problem")}
          </Button>
        )}
      </div>
    </>
  );
}

function JobRow({ job, progress }: { job: Job; progress: JobProgress }) {
  const { job_id: id, kind, phase } = progress;
  const label = job.label || KIND_LABELS[kind];
  const { stage, text, share } = jobStatus(progress, job.expected);
  // A check of the originals is no import to discard; its row only goes.
  const dismiss = () =>
    kind === "identity_check"
      ? amendJob(id, { hidden: true })
      : discardJob(id).catch(toastFailure("It could not be dismissed"));
  return (
    <li className="job" data-stage={stage}>
      <div className="job-title">
        <strong className="job-name spacer" title={label}>
          {label}
        </strong>
        {stage === "working" && (
          <IconButton
            label="Cancel"
            size="small"
            icon={X}
            onClick={() => cancelJob(id).catch(toastFailure("It could not be cancelled"))}
          />
        )}
        {stage === "done" && <IconButton label="Dismiss" size="small" icon={X} onClick={dismiss} />}
      </div>
      {(stage === "working" || stage === "unattended") && (
        <ProgressBar label={label} share={share} />
      )}
      <div className="job-text">{text}</div>
      {stage === "stopped" && (
        <div className="job-actions">
          <Button size="small" onClick={() => resume(id)}>
            Resume
          </Button>
          <Button size="small" variant="quiet" onClick={() => discard(id)}>
            Discard…
          </Button>
        </div>
      )}
      {phase.kind === "completed" && <NextSteps id={id} label={label} job={job} phase={phase} />}
    </li>
  );
}

/** A job that ended well is announced by a toast and needs no row. A copy keeps its verdict in view. */
function needsRow({ phase }: JobProgress) {
  if (phase.kind === "identity_check") return phase.state !== "finished" && Number(phase.total) > 0;
  return phase.kind !== "completed" || Number(phase.attention) > 0 || isCopy(phase.counts);
}

/**
 * The rows of the imports, or only of those that ended (`ended`) or not: the sidebar lists what
 * still needs the user before what ended well.
 */
export function JobRows({ ended }: { ended?: boolean }) {
  const shown = [...useStore(jobs)].filter(
    ([, job]) =>
      job.progress &&
      !job.hidden &&
      needsRow(job.progress) &&
      (ended === undefined || ended === (jobStatus(job.progress, job.expected).stage === "done")),
  );
  return (
    <ul className="jobs" aria-label={ended ? "Imports that ended" : "Imports"}>
      {shown.map(
        ([id, job]) => job.progress && <JobRow key={id} job={job} progress={job.progress} />,
      )}
    </ul>
  );
}

import { X } from "lucide-react";
import type { JobProgress } from "@/ipc";
import { plural } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Button, confirm, IconButton, ProgressBar, toastFailure } from "@/ui";
import { showReport } from "./ImportReport";
import { jobStatus } from "./jobStatus";
import { cancelJob, discardJob, type Job, jobs, resumeJob } from "./jobs";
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

function JobRow({ job, progress }: { job: Job; progress: JobProgress }) {
  const { job_id: id, kind, phase } = progress;
  const label = job.label || KIND_LABELS[kind];
  const { stage, text, share } = jobStatus(progress, job.expected);
  const dismiss = () => discardJob(id).catch(toastFailure("It could not be dismissed"));
  return (
    <li className="job" data-stage={stage}>
      <div className="job-title">
        <strong className="truncate spacer">{label}</strong>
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
          <Button
            size="small"
            onClick={() => resumeJob(id).catch(toastFailure("It could not be resumed"))}
          >
            Resume
          </Button>
          <Button size="small" variant="quiet" onClick={() => discard(id)}>
            Discard…
          </Button>
        </div>
      )}
      {phase.kind === "completed" && (
        <div className="job-actions">
          <Button size="small" onClick={() => showReport(id, label)}>
            Review {plural(phase.attention, "problem")}
          </Button>
        </div>
      )}
    </li>
  );
}

/** A job that ended well is announced by a toast and needs no row. */
function needsRow({ phase }: JobProgress) {
  if (phase.kind === "identity_check") return phase.state !== "finished" && Number(phase.total) > 0;
  return phase.kind !== "completed" || Number(phase.attention) > 0;
}

export function JobRows() {
  return (
    <ul className="jobs" aria-label="Imports">
      {[...useStore(jobs)].map(
        ([id, job]) =>
          job.progress &&
          !job.hidden &&
          needsRow(job.progress) && <JobRow key={id} job={job} progress={job.progress} />,
      )}
    </ul>
  );
}

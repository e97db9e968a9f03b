import { useMutation } from "@tanstack/react-query";
import { X } from "lucide-react";
import type { HandoffJobReportDto } from "@/ipc";
import { dotted, formatBytes, formatCount, plural } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Button, confirm, IconButton, ProgressBar } from "@/ui";
import { toastRefusal } from "../messages";
import { showReport, useReport, verdictOf } from "./HandoffReport";
import { cancelJob, dismissJob, type Job, jobs } from "./jobs";
import { resumeJob } from "./resume";
import "@/features/import/JobRows.css";

const cancel = (job: Job) => cancelJob(job).catch(toastRefusal("It could not be cancelled"));

function Working({ job: { status, due, before = 0 } }: { job: Job }) {
  const thisRun = Number(status?.physical_outputs ?? 0);
  const done = before + thisRun;
  const files = due
    ? `${formatCount(Math.min(done, due))} of ${plural(due, "file")}`
    : plural(done, "file");
  // The bytes are this run's alone, so they would understate a resumed job.
  const bytes = before === 0 && thisRun > 0 && formatBytes(status?.bytes_published ?? 0);
  return (
    <>
      <ProgressBar label="Handing off" share={due && done / due} />
      <div className="job-text">{dotted(files, bytes)}</div>
    </>
  );
}

/** Why no run of a job can begin yet: a drive's call that a run gave up on, or a copy's run. */
const heldText =
  "Paused. A drive has still to finish this hand-off’s last call, or a copy of this library is running it. Resume once that ends, or discard it; quitting Vorlen also stops the wait.";

/** What a job that paused itself waits for: a drive that was gone, or one that did not answer. */
function pausedText({ status }: Job) {
  if (status?.stage === "waiting_for_last_call") return heldText;
  return status?.stage === "paused_not_answering"
    ? "Paused. A drive it uses does not answer. Resume once it does."
    : "Paused. Connect the drive, then resume.";
}

/** How far a job got before it stopped, once its report is read. */
function stoppedText({ written, total_outputs }: HandoffJobReportDto) {
  return `Stopped after ${formatCount(written)} of ${plural(total_outputs, "file")}.`;
}

function Stopped({ job }: { job: Job }) {
  const { summary } = useReport(job.uid);
  const resume = useMutation({
    mutationFn: () => resumeJob(job),
    onError: toastRefusal("It could not be resumed"),
  });
  async function discard() {
    const confirmed = await confirm({
      title: "Discard this hand-off?",
      description:
        "The files it has already written stay where they are. The rest are not written.",
      confirmLabel: "Discard",
    });
    if (confirmed) await cancel(job);
  }
  return (
    <>
      <div className="job-text">
        {job.status?.state === "paused"
          ? pausedText(job)
          : job.status?.stage === "waiting_for_last_call"
            ? heldText
            : summary
              ? stoppedText(summary)
              : "Stopped before it finished."}
      </div>
      <div className="job-actions">
        <Button size="small" busy={resume.isPending} onClick={() => resume.mutate()}>
          Resume
        </Button>
        <Button size="small" variant="quiet" onClick={discard}>
          Discard…
        </Button>
      </div>
    </>
  );
}

function Ended({ job }: { job: Job }) {
  const { summary } = useReport(job.uid);
  return (
    <>
      <div className="job-text" role="status">
        {summary && verdictOf(summary, job).text}
      </div>
      <div className="job-actions">
        <Button size="small" onClick={() => showReport(job.uid)}>
          Show report
        </Button>
      </div>
    </>
  );
}

export function stageOf({ live, status }: Job) {
  if (live) return "working";
  return ["completed", "cancelled", "failed"].includes(status?.state ?? "") ? "done" : "stopped";
}

const BODIES = { working: Working, stopped: Stopped, done: Ended };

function HandoffRow({ job }: { job: Job }) {
  const stage = stageOf(job);
  const Body = BODIES[stage];
  return (
    <li className="job" data-stage={stage}>
      <div className="job-title">
        <strong className="job-name spacer" title={`Hand-off of ${job.title}`}>
          Hand-off of {job.title}
        </strong>
        {stage === "working" && (
          <IconButton label="Cancel" size="small" icon={X} onClick={() => cancel(job)} />
        )}
        {stage === "done" && (
          <IconButton label="Dismiss" size="small" icon={X} onClick={() => dismissJob(job.uid)} />
        )}
      </div>
      <Body job={job} />
    </li>
  );
}

/** The rows of the hand-offs, or only of those that ended (`ended`) or not, as `JobRows`. */
export function HandoffRows({ ended }: { ended?: boolean }) {
  const shown = [...useStore(jobs).values()].filter(
    (job) => ended === undefined || ended === (stageOf(job) === "done"),
  );
  return (
    <ul className="jobs" aria-label={ended ? "Hand-offs that ended" : "Hand-offs"}>
      {shown.map((job) => (
        <HandoffRow key={job.uid} job={job} />
      ))}
    </ul>
  );
}

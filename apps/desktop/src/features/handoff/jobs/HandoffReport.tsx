import { useInfiniteQuery, useMutation } from "@tanstack/react-query";
import { type HandoffFailureReason, type HandoffJobReportDto, invoke } from "@/ipc";
import { formatCount, plural } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Button, Dialog, LoadingState, Notice, openSheet, ProgressBar, type Tone } from "@/ui";
import { FolderList } from "../Folders";
import { toastRefusal } from "../messages";
import { Refusal } from "../Refusal";
import { type Job, jobs, reportKey } from "./jobs";
import { resumeJob } from "./resume";

const REASONS: Record<HandoffFailureReason, string> = {
  read_or_encode: "Could not be read or made",
  source_missing: "The original is missing",
  source_link:
    "Its folder was replaced by a link, and Vorlen does not follow links out of a library folder. Relink the folder to where the photos now are.",
  source_changed: "The original has changed",
  publish: "Not written: the drive may be full",
  name_taken: "Another file took its name",
  size: "Cannot be made at this size",
  color: "Its colours could not be converted",
  decode: "The original could not be decoded",
  preview_too_small:
    "The preview inside it, which stands in for its sensor data, is too small to hand off",
  metadata:
    "Its metadata cannot be carried over: hand it off with a preset whose Metadata is “No metadata”",
  changed_after_publish: "Changed after it was written",
};

/** Metadata that is damaged in the file stops every preset, “No metadata” too. */
const METADATA_DAMAGED = "Its metadata is damaged, so no preset can make a JPEG of it";

/** Failures that no retry with the same preset can mend: of its choices, or of what the file holds. */
const NOT_RETRYABLE: readonly HandoffFailureReason[] = ["metadata", "preview_too_small"];

const TALLIES = [
  ["pending_outputs", "Files not written yet"],
  ["failed", "Files that failed"],
  ["blocked_name_taken_at_publish", "Names taken by another file"],
  ["skipped_existing_sidecar", "Existing sidecars left alone"],
  ["blocked_photos", "Photos blocked"],
  ["changed_since_import", "Photos changed since import, left out"],
  ["non_raw_limitation", "Decisions that Lightroom will not show"],
  ["raw_metadata_limitation", "RAW files whose metadata the preset cannot keep"],
  ["durability_unconfirmed", "Files that the drive did not confirm as stored"],
  ["partly_read", "Files made from what could be read of a damaged original"],
  ["changed_after_publish", "Files changed since they were written"],
] as const;

export function useReport(job_uid: string) {
  const query = useInfiniteQuery({
    queryKey: reportKey(job_uid),
    queryFn: ({ pageParam: after_sequence }) =>
      invoke("handoff_report", { request: { job_uid, after_sequence } }),
    initialPageParam: null as string | null,
    getNextPageParam: (page) => page.next_failure_sequence,
    gcTime: 0,
  });
  const pages = query.data?.pages ?? [];
  return { query, summary: pages[0], failures: pages.flatMap((page) => page.failures) };
}

/** The outcome in one sentence. */
export function verdictOf(report: HandoffJobReportDto, job: Job): { tone: Tone; text: string } {
  const { written, total_outputs: total } = report;
  const share = `${formatCount(written)} of ${plural(total, "file")} written.`;
  if (report.verified_job) {
    return { tone: "success", text: `${plural(written, "file")} written and verified.` };
  }
  if (job.status?.state === "cancelled") return { tone: "info", text: `Cancelled. ${share}` };
  if (Number(written) + Number(report.skipped_outputs) === Number(total)) {
    return { tone: "warning", text: `${share} Some photos need a look.` };
  }
  return { tone: "error", text: `Not finished. ${share}` };
}

function Tallies({ report }: { report: HandoffJobReportDto }) {
  // A photo changed since import is blocked too, and is counted once, under its own reason.
  const counted = {
    ...report,
    blocked_photos: String(Number(report.blocked_photos) - Number(report.changed_since_import)),
  };
  const shown = TALLIES.filter(([key]) => counted[key] !== "0");
  if (shown.length === 0) return null;
  return (
    <dl className="handoff-list">
      {shown.map(([key, label]) => (
        <div key={key}>
          <dt className="spacer soft">{label}</dt>
          <dd>{formatCount(counted[key])}</dd>
        </div>
      ))}
    </dl>
  );
}

function HandoffReport({ job, onClose }: { job: Job; onClose(): void }) {
  const { query, summary, failures } = useReport(job.uid);
  const retry = useMutation({
    mutationFn: (sequence?: string) => resumeJob(job, sequence),
    onError: toastRefusal("It could not be tried again"),
  });
  const isBusy = job.live || retry.isPending;
  const mayRun = job.status?.state !== "cancelled";
  // Any new run takes up what could not be written, as well as what was never reached.
  const hasRest =
    Number(summary?.pending_outputs) > 0 || failures.some(({ reason }) => reason === "publish");
  const reveal = (destination_token: string) =>
    invoke("handoff_reveal", { request: { job_uid: job.uid, destination_token } }).catch(
      toastRefusal("The folder could not be shown"),
    );

  const verdict = summary && verdictOf(summary, job);
  const footer = (
    <>
      {mayRun && hasRest && (
        <Button disabled={isBusy} onClick={() => retry.mutate(undefined)}>
          Write the rest
        </Button>
      )}
      <Button variant="primary" data-autofocus onClick={onClose}>
        Done
      </Button>
    </>
  );
  return (
    <Dialog title={`Hand-off of ${job.title}`} size="medium" footer={footer} onClose={onClose}>
      {query.isPending && <LoadingState label="Reading the report…" />}
      {query.error && (
        <Refusal error={query.error} onRetry={query.refetch}>
          The report could not be read.
        </Refusal>
      )}
      {job.live ? (
        <ProgressBar label="Trying again" />
      ) : (
        verdict && <Notice tone={verdict.tone}>{verdict.text}</Notice>
      )}
      {summary && (
        <FolderList
          folders={summary.destinations}
          action={({ token }) => (
            <Button size="small" onClick={() => reveal(token)}>
              Show folder
            </Button>
          )}
        />
      )}
      {summary && <Tallies report={summary} />}
      {Number(summary?.raw_metadata_limitation) > 0 && (
        <Notice tone="warning">
          A RAW file cannot keep the metadata that the preset asks for. Hand it off again with a
          preset whose Metadata is “No metadata”.
        </Notice>
      )}
      {summary?.offer_package && (
        <Notice>
          To carry the decisions of photos that have a sidecar, hand them off as a package.
        </Notice>
      )}
      {(failures.length > 0 ||
        (summary?.changed_since_import_files.length ?? 0) > 0 ||
        (summary?.partly_read_files.length ?? 0) > 0) && (
        <ul className="handoff-list" aria-label="Files with problems">
          {summary?.partly_read_files.map((name) => (
            <li key={`partly read ${name}`}>
              <span className="truncate spacer selectable">{name}</span>
              <span className="faint">Made from what could be read of a damaged original</span>
            </li>
          ))}
          {summary?.changed_since_import_files.map((name) => (
            <li key={`changed ${name}`}>
              <span className="truncate spacer selectable">{name}</span>
              <span className="faint">Changed since import, left out</span>
            </li>
          ))}
          {failures.map(({ sequence, name, reason, retryable, metadata_damaged }) => (
            <li key={sequence}>
              <span className="truncate spacer selectable">{name}</span>
              <span className="faint">{metadata_damaged ? METADATA_DAMAGED : REASONS[reason]}</span>
              {retryable && mayRun && !NOT_RETRYABLE.includes(reason) && (
                <Button size="small" disabled={isBusy} onClick={() => retry.mutate(sequence)}>
                  Retry
                </Button>
              )}
            </li>
          ))}
        </ul>
      )}
      {query.hasNextPage && (
        <Button busy={query.isFetching} onClick={() => query.fetchNextPage()}>
          Show more
        </Button>
      )}
    </Dialog>
  );
}

function ReportOfJob({ uid, onClose }: { uid: string; onClose(): void }) {
  const job = useStore(jobs).get(uid);
  return job && <HandoffReport job={job} onClose={onClose} />;
}

export function showReport(uid: string) {
  openSheet((close) => <ReportOfJob uid={uid} onClose={close} />);
}

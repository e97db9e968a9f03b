import { Sparkles } from "lucide-react";
import { changeGuides, useGuides } from "@/features/guides/guides";
import { formatBytes } from "@/lib/format";
import { Button, Notice, ProgressBar, toastFailure } from "@/ui";
import {
  cancelSample,
  isPending,
  startSample,
  stoppedReason,
  useSampleOffer,
  useSampleStatus,
} from "./sample";
import "./sample.css";

const PHASE_LABELS: Record<string, string> = {
  downloading: "Downloading sample photos",
  verifying: "Checking the download",
  prepared: "Checking the download",
  importing: "Adding the sample photos",
};

function Progress() {
  const status = useSampleStatus();
  if (!status || !isPending(status.phase)) return null;
  const received = Number(status.downloaded_bytes);
  const total = Number(status.total_bytes);
  const downloading = status.phase === "downloading";
  const label = PHASE_LABELS[status.phase] ?? "Adding the sample photos";
  return (
    <div className="sample-progress">
      <div className="sample-progress-text">
        <span>{label}…</span>
        {downloading && total > 0 && (
          <span className="soft">
            {formatBytes(received)} of {formatBytes(total)}
          </span>
        )}
      </div>
      <ProgressBar label={label} share={downloading && total > 0 ? received / total : undefined} />
      <Button size="small" onClick={() => void cancelSample().catch(toastFailure("Not cancelled"))}>
        Cancel
      </Button>
    </div>
  );
}

/**
 * Offers a new user photos to practise on, beside the way to their own. Shown only in a build that
 * has the sample, for a library that has never been offered it.
 */
export function SampleOffer() {
  const status = useSampleStatus();
  const offered = useSampleOffer();
  const guides = useGuides();
  if (!status || !guides) return null;
  if (isPending(status.phase)) {
    return (
      <div className="sample-area">
        <Progress />
      </div>
    );
  }
  const reason = stoppedReason(status);
  const start = () => void startSample().catch(toastFailure("The sample could not start"));
  if (reason && status.phase !== "existing_library") {
    return (
      <div className="sample-area">
        <Notice tone="warning" actions={<Button onClick={start}>Try again</Button>}>
          {reason}
        </Notice>
      </div>
    );
  }
  if (!offered || guides.firstRunSample !== "pending") return null;
  return (
    <div className="sample-area sample-offer">
      <p className="soft">
        <Sparkles aria-hidden />
        No photos at hand? Try Vorlen on {status.photo_count} sample photos, and remove them when
        you are done.
      </p>
      <div className="sample-offer-actions">
        <Button onClick={start}>Add sample photos</Button>
        <Button
          variant="quiet"
          onClick={() => void changeGuides({ kind: "first_run_sample", state: "skipped" })}
        >
          No thanks
        </Button>
      </div>
    </div>
  );
}

import type { ImportCountsDto, JobProgress, PauseReason } from "@/ipc";
import { dotted, formatBytes, formatCount, plural, sentence } from "@/lib/format";
import { copyVerdict, isCopy } from "./copy/verdict";

export interface JobStatus {
  /** A stopped job can be resumed; an unattended one needs nothing from the user. */
  stage: "working" | "stopped" | "done" | "unattended";
  text: string;
  share?: number;
}

const PAUSES: Record<PauseReason, string> = {
  source_gone: "the card or folder is no longer there. Reconnect it, then resume.",
  destination_gone: "the destination is not connected. Connect its drive, then resume.",
  destination_full: "the destination is full. Free up space there, then resume.",
  destination_changed:
    "the destination is not the same folder any more. Put the original back and resume, or import again.",
  backup_gone: "the backup location is not connected. Connect its drive, then resume.",
  backup_changed:
    "the backup location is not the same folder any more. Put the original back, then resume.",
  source_not_answering:
    "the drive of the card or folder does not answer. Its photos are fine: resume once it answers.",
  destination_not_answering:
    "the destination’s drive does not answer. Its photos are fine: resume once it answers.",
};

/**
 * What a finished job did, such as "120 photos added" or "5 files added · 3 files already in the
 * library". `photos` counts every photo under the folder, so it tells what was added only when
 * nothing there was in the library before; otherwise the two figures count files alike.
 */
export function outcome({
  photos,
  imported,
  already_present,
  restored,
  marked_missing,
  set_aside,
}: ImportCountsDto) {
  const allNew = Number(already_present) === 0 && Number(restored) === 0;
  const added = allNew ? plural(Number(photos) || imported, "photo") : plural(imported, "file");
  return dotted(
    Number(imported) > 0 ? `${added} added` : "No new photos",
    Number(already_present) > 0 && `${plural(already_present, "file")} already in the library`,
    Number(restored) > 0 && `${formatCount(restored)} found again`,
    Number(marked_missing) > 0 && `${formatCount(marked_missing)} missing`,
    Number(set_aside) > 0 && setAside(Number(set_aside)),
  );
}

/** Photos whose files were not lost but replaced, as in a folder emptied and shot into again. */
function setAside(count: number) {
  const why =
    count === 1 ? "another photo took its file’s place" : "other photos took their files’ places";
  return `${plural(count, "older photo")} set aside: ${why}`;
}

function cataloguing({ imported, already_present }: ImportCountsDto, expected?: number): JobStatus {
  const done = Number(imported) + Number(already_present);
  if (!expected) return { stage: "working", text: `${plural(done, "file")} read` };
  const text = `${formatCount(done)} of ${plural(expected, "file")}`;
  return { stage: "working", text, share: done / expected };
}

// A rescan on a slow drive may look for each of thousands of files for a long while.
function checkingForMissing({
  checked_for_missing: done,
  to_check_for_missing: total,
}: ImportCountsDto): JobStatus {
  if (!Number(total)) return { stage: "working", text: "Checking for missing files…" };
  const text = `Checking for missing files: ${formatCount(done)} of ${formatCount(total)}`;
  return { stage: "working", text, share: Number(done) / Number(total) };
}

/**
 * How far an import got before a quit or the user stopped it: a copy by its ledger, which counts the
 * files that were in the library already with those it copied, and a walk by the files it read,
 * new or already there.
 */
function stoppedAt(how: "Interrupted" | "Cancelled", counts: ImportCountsDto) {
  const inLibrary = Number(counts.copied) + Number(counts.copy_duplicates);
  if (isCopy(counts) && inLibrary > 0) {
    return `${how}: ${formatCount(inLibrary)} of ${plural(counts.copy_files, "file")} in the library`;
  }
  const read = Number(counts.imported) + Number(counts.already_present);
  return read > 0 ? `${how}: ${plural(read, "file")} read` : `Import ${how.toLowerCase()}`;
}

export type NotAnsweringPhase = Extract<JobProgress["phase"], { kind: "not_answering" }>;

// Which drive holds the job up, since pulling the card ends only a wait for the card.
function notAnswering({ drive, label, counts }: NotAnsweringPhase): string {
  if (drive === "source") {
    return counts.card
      ? "The card does not answer; the import ends when it answers or is pulled"
      : "The drive does not answer; the import ends when it answers or is disconnected";
  }
  return `${drivePhrase(drive, label)} does not answer; the import ends when it answers or is disconnected`;
}

/** The drive that holds a job up, other than its source, as a sentence starts with it. */
export function drivePhrase(drive: NotAnsweringPhase["drive"], label?: string | null) {
  if (drive === "library") {
    return label
      ? `The drive “${label}”, which holds photos of the library,`
      : "The drive of another folder of the library";
  }
  const role = drive === "backup" ? "backup" : drive === "destination" ? "destination" : "source";
  return label ? `The ${role} drive “${label}”` : `The ${role} drive`;
}

export function jobStatus({ phase }: JobProgress, expected?: number): JobStatus {
  switch (phase.kind) {
    case "queued":
      return { stage: "working", text: "Waiting for another import", share: 0 };
    case "scanning":
      if (Number(phase.counts.imported) > 0) return cataloguing(phase.counts, expected);
      // A card copy lists the whole card before its first byte is copied.
      if (Number(phase.counts.files_seen) > 0) {
        return {
          stage: "working",
          text: `Looking for photos: ${plural(phase.counts.files_seen, "file")} found`,
        };
      }
      return { stage: "working", text: "Looking for photos…" };
    case "copying":
    case "verifying": {
      const { copy_bytes: total, copy_bytes_done: done } = phase.counts;
      const verb = phase.kind === "copying" ? "Copying" : "Verifying";
      const text = `${verb} ${formatBytes(done)} of ${formatBytes(total)}`;
      return { stage: "working", text, share: Number(done) / Number(total) };
    }
    case "cataloguing":
      return cataloguing(phase.counts, expected);
    case "reconciling":
      return checkingForMissing(phase.counts);
    // Its read or write does not return, so it can end only once that drive answers or is gone.
    case "not_answering":
      return { stage: "working", text: notAnswering(phase) };
    case "paused":
      return { stage: "stopped", text: `Paused: ${PAUSES[phase.reason]}` };
    case "cancelled":
      return { stage: "stopped", text: stoppedAt("Cancelled", phase.counts) };
    case "interrupted":
      return { stage: "stopped", text: stoppedAt("Interrupted", phase.counts) };
    case "failed":
      return { stage: "stopped", text: sentence(phase.error.message) };
    case "completed":
      return {
        stage: "done",
        text: isCopy(phase.counts)
          ? copyVerdict(phase.counts, phase.card_back, phase.card_new, phase.eject_result)
          : outcome(phase.counts),
      };
    case "identity_check": {
      const { state, done, total } = phase;
      if (state === "failed") {
        return {
          stage: "done",
          text: `Stopped after ${formatCount(done)} of ${formatCount(total)}: the library could not be read. It tries again when the library is next opened.`,
        };
      }
      const text =
        state === "paused"
          ? "Waiting for the import"
          : `${formatCount(done)} of ${formatCount(total)}`;
      return { stage: "unattended", text, share: Number(done) / Number(total) };
    }
  }
}

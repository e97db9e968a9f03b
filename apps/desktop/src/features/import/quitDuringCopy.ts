import { guardQuitWhile } from "@/features/quit/unsavedWork";
import type { JobPhase } from "@/ipc";
import { formatBytes, formatCount, plural } from "@/lib/format";
import { isCopy } from "./copy/verdict";
import { drivePhrase, type NotAnsweringPhase } from "./jobStatus";
import { jobs } from "./jobs";

const UNDER_WAY: ReadonlySet<JobPhase["kind"]> = new Set([
  "scanning",
  "copying",
  "verifying",
  "cataloguing",
  "reconciling",
  "not_answering",
]);

/**
 * What a quit would cut short of a copy under way, in the words of the question that asks first.
 * A quit stops it, and the next launch shows it interrupted for the user to resume, so nothing is
 * lost; but someone who quits and then formats the card loses what was not yet copied. That holds
 * for a copy whose card does not answer too. An import in place leaves every file where it was,
 * and asks nothing.
 */
export function copyCutShort() {
  const stopped = [];
  for (const { progress } of jobs.get().values()) {
    const phase = progress?.phase;
    if (!phase || !UNDER_WAY.has(phase.kind) || !("counts" in phase) || !isCopy(phase.counts))
      continue;
    const { counts } = phase;
    const source = counts.card ? "card" : "folder";
    const verified = Number(counts.copied) + Number(counts.copy_duplicates);
    const sofar =
      Number(counts.copy_bytes_done) > 0 || verified > 0
        ? `${formatBytes(counts.copy_bytes_done)} of ${formatBytes(counts.copy_bytes)} copied; ${formatCount(verified)} of ${plural(counts.copy_files, "file")} copied and verified.`
        : "Nothing has been copied yet.";
    const silent = phase.kind === "not_answering" ? ` ${silence(phase, source)}` : "";
    stopped.push({
      title: `Photos are still being copied off the ${source}`,
      description: `${sofar}${silent} If you quit now, the copy stops; it goes on from there once you choose Resume when Vorlen opens again. Until it has finished, keep the ${source} as it is: it holds the only copy of the rest.`,
      holdsOnlyCopy: true,
    });
  }
  return stopped;
}

// Which drive is silent: the card, or another that the copy writes to or reads from.
function silence(phase: NotAnsweringPhase, source: string) {
  if (phase.drive === "source") return `The ${source} does not answer now.`;
  return `${drivePhrase(phase.drive, phase.label)} does not answer now.`;
}

guardQuitWhile(copyCutShort);

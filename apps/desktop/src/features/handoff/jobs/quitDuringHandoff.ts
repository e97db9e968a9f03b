import { guardQuitWhile } from "@/features/quit/unsavedWork";
import { formatCount, plural } from "@/lib/format";
import { jobs } from "./jobs";

/**
 * What a quit would cut short of a hand-off under way, in the words of the question that asks
 * first. A quit stops the run, and the next launch shows it stopped for the user to resume: the
 * files it has written stay, and the editor's folder holds only part of the photos meanwhile.
 */
export function handoffCutShort() {
  const stopped = [];
  for (const job of jobs.get().values()) {
    if (!job.live) continue;
    const done = (job.before ?? 0) + Number(job.status?.physical_outputs ?? 0);
    const sofar = job.due
      ? `${formatCount(Math.min(done, job.due))} of ${plural(job.due, "file")} written.`
      : `${plural(done, "file")} written so far.`;
    stopped.push({
      title: `The hand-off of ${job.title} is still under way`,
      description: `${sofar} If you quit now, it stops; it goes on from there once you choose Resume when Vorlen opens again. The files it has written stay where they are.`,
    });
  }
  return stopped;
}

guardQuitWhile(handoffCutShort);

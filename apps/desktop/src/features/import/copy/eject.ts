import { type EjectCardResult, invoke } from "@/ipc";
import { amendJob, type Completed, type Job } from "../jobs";

export const EJECT_RESULTS: Record<EjectCardResult, string> = {
  ejected: "The card can be taken out.",
  already_removed: "The card has been taken out.",
  in_use: "Another app is using the card. Close it and eject again.",
  failed: "The card could not be ejected. Try again, or use your file manager.",
  refused: "Vorlen cannot be sure that ejecting is safe. Use your file manager.",
  other_volumes: "Another volume of this card is mounted. Eject it in your file manager.",
  not_supported_yet: "Vorlen cannot eject on this computer. Use your file manager.",
};

/** What an answer means for the card, which may hold more than its copy verified once it is back. */
export function ejectMessage(result: EjectCardResult, cardBack: boolean) {
  const said = EJECT_RESULTS[result];
  if (!cardBack || !isOut(result)) return said;
  return `${said} Only what this copy brought was verified: what the card holds now was not checked.`;
}

export const isOut = (result?: EjectCardResult | null) =>
  result === "ejected" || result === "already_removed";

export async function ejectCard(job_id: string) {
  amendJob(job_id, { ejected: await invoke("import_eject_card", { request: { job_id } }) });
}

/** The latest word on a finished job's card: the native side's, which also hears it pulled. */
export const ejectResult = (job: Job, phase: Completed) => phase.eject_result ?? job.ejected;

/** Whether a finished job's card is verified and, as far as anyone has told, still in. */
export const offersEject = (job: Job, phase: Completed) =>
  Boolean(phase.counts.card && phase.counts.all_verified) && !isOut(ejectResult(job, phase));

import { type EjectCardResult, type EjectRefusal, invoke } from "@/ipc";
import { plural } from "@/lib/format";
import { confirm } from "@/ui";
import { amendJob, type Completed, type Job, jobs } from "../jobs";
import { isOut } from "./verdict";

const NOT_SURE = "Vorlen cannot be sure that ejecting is safe.";
const BY_HAND = "Use your file manager.";

export const EJECT_RESULTS: Record<EjectCardResult, string> = {
  ejected: "The card can be taken out.",
  already_removed: "The card has been taken out.",
  in_use: "Another app is using the card. Close it and eject again.",
  in_use_here: "Vorlen is still reading the card. Eject it again in a moment.",
  copying: "Vorlen is still copying from the card. It can be ejected once that copy ends.",
  copy_paused:
    "A copy from the card is paused, and the card holds the only copy of the rest. Resume it, or discard it to eject the card.",
  failed: "The card could not be ejected. Try again, or use your file manager.",
  refused: `${NOT_SURE} ${BY_HAND}`,
  other_volumes: "Another volume of this card is mounted. Eject it in your file manager.",
  not_supported_yet: "Vorlen cannot eject on this computer. Use your file manager.",
};

/** Why a refusal was given, where the photographer can put it right. */
export const EJECT_REFUSALS: Record<EjectRefusal, string> = {
  not_verified: "Its copy did not verify every file.",
  mounted_twice: "The card is mounted in more than one place.",
  shared_id: "Another mounted volume has the card's id.",
  library_on_card: "A folder of this library is on the card, or contains it.",
  copy_location_on_card: "The folder that photos are copied to is on the card, or contains it.",
  backup_on_card: "The backup folder is on the card, or contains it.",
};

/**
 * What an answer means for the card, which may hold more than its copy verified once it is back.
 * A refusal tells its reason before the way out.
 */
export function ejectMessage(
  result: EjectCardResult,
  cardBack: boolean,
  refusal?: EjectRefusal | null,
) {
  const said = EJECT_RESULTS[result];
  if (result === "refused" && refusal) return `${NOT_SURE} ${EJECT_REFUSALS[refusal]} ${BY_HAND}`;
  if (!cardBack || !isOut(result)) return said;
  return `${said} Only what this copy brought was verified: what the card holds now was not checked.`;
}

export { isOut } from "./verdict";

/**
 * How many photo files of a card that is back seem not to be in the library, worded as the import
 * sheet's estimate is; nothing until the card has been read again, or when none seem new.
 */
export function newOnCard(phase: Completed) {
  const count = Number(phase.card_new ?? 0);
  if (!phase.card_back || count === 0) return undefined;
  return `${plural(count, "photo file", "photo files")} on the card ${count === 1 ? "seems" : "seem"} not to be in your library.`;
}

/**
 * A card that is back, or one of which only a folder was copied, may hold photos that no copy
 * brought, which an eject would leave behind unseen, so it asks first unless a read of the card
 * found none.
 */
function ejectAsked(phase: Completed) {
  const partly = phase.counts.on_card;
  if (phase.card_new === "0" || (!phase.card_back && !partly)) return Promise.resolve(true);
  const unknown = partly
    ? "Only the folder that was chosen was copied. The rest of the card was not checked, and may include photos that are not in your library."
    : "What the card holds now was not checked, and may include photos that are not in your library.";
  return confirm({
    title: "Eject the card?",
    description: `${newOnCard(phase) ?? unknown} Import the card first to copy ${phase.card_new === "1" ? "it" : "them"}.`,
    confirmLabel: "Eject",
  });
}

/** Whether a job's card may be ejected: asks first where it may hold photos that no copy brought. */
export function mayEject(job_id: string) {
  const phase = jobs.get().get(job_id)?.progress?.phase;
  return phase?.kind === "completed" ? ejectAsked(phase) : Promise.resolve(true);
}

/** Ejects a job's card without asking; the eject is under way only once this is called. */
export async function ejectNow(job_id: string) {
  amendJob(job_id, { ejected: await invoke("import_eject_card", { request: { job_id } }) });
}

/** Ejects a finished job's card, once asked where it may hold photos that no copy brought. */
export async function ejectCard(job_id: string) {
  if (!(await mayEject(job_id))) return false;
  await ejectNow(job_id);
  return true;
}

/** The latest word on a finished job's card: the native side's, which also hears it pulled. */
export const ejectResult = (job: Job, phase: Completed) => phase.eject_result ?? job.ejected;

/** What the window says of a job's card now: the latest word on it, if it is finished and has one. */
export function ejectWords(job: Job | undefined) {
  const phase = job?.progress?.phase;
  if (!job || phase?.kind !== "completed") return undefined;
  const result = ejectResult(job, phase);
  if (!result) return undefined;
  const text = ejectMessage(result, phase.card_back, phase.eject_refusal);
  return { tone: isOut(result) ? "success" : "warning", text } as const;
}

/** Offers a finished job's card for another import, wherever it is mounted now. */
export const importCardAgain = (job_id: string) =>
  invoke("import_card_again", { request: { job_id } });

/** Whether a finished job's card is verified and, as far as anyone has told, still in. */
export const offersEject = (job: Job, phase: Completed) =>
  Boolean((phase.counts.card || phase.counts.on_card) && phase.counts.all_verified) &&
  !isOut(ejectResult(job, phase));

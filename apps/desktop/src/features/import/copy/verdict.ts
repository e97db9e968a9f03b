import type { EjectCardResult, ImportCountsDto } from "@/ipc";
import { formatCount, plural } from "@/lib/format";

const sum = (...counts: string[]) => counts.reduce((total, count) => total + Number(count), 0);

export const isCopy = (counts: ImportCountsDto) => counts.card || Number(counts.copy_files) > 0;

export const canTryAgain = (counts: ImportCountsDto) =>
  sum(counts.copy_failed, counts.copy_unsafe, counts.backup_incomplete) > 0;

function shortfalls(c: ImportCountsDto) {
  const leftOnCard =
    sum(c.copy_files) - sum(c.copied, c.copy_duplicates, c.copy_failed, c.copy_skipped);
  const reasons: [count: number, noun: string, what: string][] = [
    [sum(c.copy_failed, c.unreadable_files), "file", "could not be copied"],
    [sum(c.unreadable_directories), "folder", "could not be read"],
    [sum(c.copy_skipped), "file", "skipped for a name that was taken"],
    [c.copy_other ? 0 : leftOnCard, "other file", "left on the card"],
    [sum(c.copy_unsafe), "file", "not confirmed on disk"],
    [
      sum(c.copy_unconfirmed) || sum(c.backup_unconfirmed),
      "file",
      "not confirmed by the network drive",
    ],
    [sum(c.backup_incomplete), "file", "not backed up"],
    [sum(c.unsupported), "unsupported file", "left out"],
    [sum(c.hidden_skipped, c.symlinks_skipped), "hidden or linked item", "left out"],
    [sum(c.excluded_handoff_folders), "hand-off folder", "left out"],
  ];
  return reasons
    .filter(([count]) => count > 0)
    .map(([count, noun, what]) => `${plural(count, noun)} ${what}`);
}

/**
 * A card keeps its volume id when it is shot on without formatting, so one that is back may hold
 * photos that this copy never saw: the verdict is then only of what the copy brought.
 */
export const CARD_BACK =
  "The card is in again: what it holds now was not checked. Import it to copy what is new.";

export const isOut = (result?: EjectCardResult | null) =>
  result === "ejected" || result === "already_removed";

/**
 * People format their card on these words, so "verified" rests on `all_verified` alone. Files that
 * the library held already were not copied, and are counted apart from those that were. A card
 * that is back is in again only until it is ejected or pulled, and the eject's words say the rest.
 */
export function copyVerdict(
  counts: ImportCountsDto,
  cardBack = false,
  cardNew?: string | null,
  ejected?: EjectCardResult | null,
) {
  if (!counts.all_verified || !cardBack) return verified(counts);
  if (isOut(ejected)) return `${verified(counts)} at the time.`;
  return `${verified(counts)} at the time. ${cardNew == null ? CARD_BACK : readAgain(Number(cardNew))}`;
}

/** Once the card that is back has been read, by the import sheet's estimate. */
function readAgain(count: number) {
  if (count === 0)
    return "The card is in again, and every photo file on it seems to be in your library.";
  const seem = count === 1 ? "seems" : "seem";
  return `The card is in again: ${plural(count, "photo file")} on it ${seem} not to be in your library. Import it to copy ${count === 1 ? "it" : "them"}.`;
}

function verified(counts: ImportCountsDto) {
  if (counts.all_verified) {
    const known = Number(counts.copy_duplicates);
    if (known === 0) return `${plural(counts.copy_files, "file")} copied and verified`;
    if (Number(counts.copied) === 0) {
      const all = known === 1 ? "the one file is" : `all ${formatCount(known)} files are`;
      return `Nothing to copy: ${all} in the library already, verified`;
    }
    return `${plural(counts.copied, "file")} copied and verified · ${formatCount(known)} already in the library`;
  }
  const why = shortfalls(counts).join(", ") || "not every file reached the library";
  return `Not verified: ${why}. ${counts.card ? "Do not format the card." : "Keep the originals."}`;
}

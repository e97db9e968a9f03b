import type { HandoffTarget } from "@/ipc";

/**
 * The page remembers the unfinished jobs of each library with the names it gave them; the ledger
 * lists them too, for when this storage is lost.
 */
export interface RememberedJob {
  uid: string;
  title: string;
  target: HandoffTarget;
  photos: number;
}

const keyOf = (library: string) => `vorlen.handoff.jobs:${library}`;
const dismissedKeyOf = (library: string) => `vorlen.handoff.dismissed:${library}`;

function stored<T>(key: string, keep: (entry: T) => boolean): T[] {
  try {
    const entries: T[] = JSON.parse(localStorage.getItem(key) ?? "[]");
    return Array.isArray(entries) ? entries.filter(keep) : [];
  } catch {
    return [];
  }
}

function put(key: string, entries: unknown[]) {
  try {
    localStorage.setItem(key, JSON.stringify(entries));
  } catch {
    // The job runs all the same; it only cannot be offered, or left out, after a restart.
  }
}

export const rememberedJobs = (library: string) =>
  stored<RememberedJob>(keyOf(library), (job) => typeof job?.uid === "string");

const store = (library: string, jobs: RememberedJob[]) => put(keyOf(library), jobs);

const allBut = (library: string, uid: string) =>
  rememberedJobs(library).filter((job) => job.uid !== uid);

export const remember = (library: string, job: RememberedJob) =>
  store(library, [...allBut(library, job.uid), job]);

export const forget = (library: string, uid: string) => store(library, allBut(library, uid));

/**
 * The jobs that the user dismissed though the ledger still lists them, as it does a failed one,
 * which could be resumed: they are not offered again.
 */
export const dismissedJobs = (library: string) =>
  new Set(stored<string>(dismissedKeyOf(library), (uid) => typeof uid === "string"));

export function noteDismissed(library: string, uid: string) {
  forget(library, uid);
  put(dismissedKeyOf(library), [...dismissedJobs(library), uid]);
}

/** Drops the dismissals of `ended` jobs, so that they do not pile up. */
export const dropDismissed = (library: string, ended: ReadonlySet<string>) =>
  put(
    dismissedKeyOf(library),
    [...dismissedJobs(library)].filter((uid) => !ended.has(uid)),
  );

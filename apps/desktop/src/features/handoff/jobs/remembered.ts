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

export function rememberedJobs(library: string): RememberedJob[] {
  try {
    const stored: RememberedJob[] = JSON.parse(localStorage.getItem(keyOf(library)) ?? "[]");
    return stored.filter((job) => typeof job?.uid === "string");
  } catch {
    return [];
  }
}

function store(library: string, jobs: RememberedJob[]) {
  try {
    localStorage.setItem(keyOf(library), JSON.stringify(jobs));
  } catch {
    // The job runs all the same; it only cannot be offered after a restart.
  }
}

const allBut = (library: string, uid: string) =>
  rememberedJobs(library).filter((job) => job.uid !== uid);

export const remember = (library: string, job: RememberedJob) =>
  store(library, [...allBut(library, job.uid), job]);

export const forget = (library: string, uid: string) => store(library, allBut(library, uid));

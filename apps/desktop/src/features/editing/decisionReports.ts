import type { Via } from "@/actions";
import type { CullDto } from "@/ipc";
import { coalesce } from "@/lib/coalesce";
import { countBucket, report } from "@/reporting";

const GATHER_MS = 5000;

const tallies = new Map<Via, Record<CullDto, number>>();

const sendSoon = coalesce(GATHER_MS, async () => {
  for (const [entry_point, { pick, maybe, reject }] of tallies) {
    const [picks, maybes, rejects] = [countBucket(pick), countBucket(maybe), countBucket(reject)];
    report.event({ name: "cull_decision_made", picks, maybes, rejects, entry_point });
  }
  tallies.clear();
});

/** Decisions come many a second, so a run of them makes one event. */
export function reportDecision(cull: CullDto, count: number, via: Via) {
  const tally = tallies.get(via) ?? { pick: 0, maybe: 0, reject: 0, unflagged: 0 };
  tally[cull] += count;
  tallies.set(via, tally);
  void sendSoon();
}

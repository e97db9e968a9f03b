import { runAction, useOffered } from "@/actions";
import { Tally } from "@/features/details/Tally";
import { cullFilter } from "@/features/photos/view";
import type { PassScopeDto, PassSummaryDto } from "@/ipc";
import { formatCount, plural } from "@/lib/format";
import { report } from "@/reporting";
import { Button, Dialog, Notice } from "@/ui";

interface Props {
  summary: PassSummaryDto;
  scope: PassScopeDto;
  photoCount: number;
  onNarrow(): void;
  onClose(): void;
}

function handOff() {
  report.event({ name: "cull_pass_handoff_chosen" });
  runAction("header.handoff", "button");
}

/** `passes` counts the passes through the whole shoot, which one over its keepers is not. */
function title(scope: PassScopeDto, passes: number) {
  if (scope === "picks_and_maybes") return "Pass over picks and maybes finished";
  return passes > 1 ? `Pass ${passes} finished` : "Pass finished";
}

export function PassSummary({ summary, scope, photoCount, onNarrow, onClose }: Props) {
  const { decided, picks, maybes, rejects, passes, no_longer_in_shoot: gone } = summary;
  // Until the list of shoots has caught up with an import, nothing offers to hand off the new one.
  const canHandOff = useOffered("header.handoff");
  const closeAnd = (next: () => void) => () => {
    onClose();
    next();
  };
  const footer = (
    <>
      {picks + maybes > 1 && (
        <Button variant="quiet" onClick={closeAnd(onNarrow)}>
          Cull picks and maybes
        </Button>
      )}
      {picks > 0 && <Button onClick={closeAnd(() => cullFilter.set("pick"))}>Show picks</Button>}
      {picks > 0 && (
        <Button disabled={!canHandOff} onClick={closeAnd(handOff)}>
          Hand off…
        </Button>
      )}
      <Button variant="primary" data-autofocus onClick={onClose}>
        Done
      </Button>
    </>
  );
  const unflagged = Math.max(0, photoCount - decided);
  return (
    <Dialog
      title={title(scope, passes)}
      description={`You picked ${formatCount(picks)} of ${plural(photoCount, "photo")}.`}
      size="medium"
      footer={footer}
      onClose={onClose}
    >
      <Tally counts={{ pick: picks, maybe: maybes, reject: rejects, unflagged }} />
      {gone > 0 && <Notice>{plural(gone, "photo")} left the shoot during this pass.</Notice>}
    </Dialog>
  );
}

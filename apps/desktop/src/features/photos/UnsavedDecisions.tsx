import { useEffect } from "react";
import { errorMessage, type UnsavedDecisionAction } from "@/ipc";
import { plural } from "@/lib/format";
import { useObserved } from "@/lib/store";
import { report } from "@/reporting";
import { Button, confirm, Notice } from "@/ui";
import { decisions } from "./decisions";

const note = (action: UnsavedDecisionAction) =>
  report.event({ name: "unsaved_decision_notice", action, surface: "grid" });

function retry() {
  note("retried");
  void decisions.flush();
}

async function discard() {
  const confirmed = await confirm({
    title: `Discard ${plural(decisions.count(), "unsaved decision")}?`,
    description: "These photos go back to how they were last saved. This cannot be undone.",
    confirmLabel: "Discard",
    danger: true,
  });
  if (!confirmed) return;
  note("dismissed");
  await decisions.discard();
}

/** Stays across the top of the window for as long as decisions cannot be written. */
export function UnsavedDecisions() {
  const count = useObserved(decisions, () => (decisions.failure ? decisions.count() : 0));
  const shown = count > 0;
  useEffect(() => {
    if (shown) note("shown");
  }, [shown]);
  if (!shown) return null;
  const actions = (
    <>
      <Button size="small" variant="quiet" onClick={discard}>
        Discard…
      </Button>
      <Button size="small" variant="primary" onClick={retry}>
        Try again
      </Button>
    </>
  );
  return (
    <Notice tone="error" className="notice-banner" actions={actions}>
      <strong>{plural(count, "decision is", "decisions are")} not saved.</strong>{" "}
      {errorMessage(decisions.failure)}
    </Notice>
  );
}

import { HandoffRows } from "@/features/handoff/jobs/HandoffRows";
import { JobRows } from "@/features/import/JobRows";

/**
 * The sidebar's cards of imports and hand-offs: what still runs or waits for the user, a stopped
 * hand-off among it, before what ended well, so that a card to resume is not the last of many.
 */
export function WorkRows() {
  return (
    <>
      <JobRows ended={false} />
      <HandoffRows ended={false} />
      <JobRows ended />
      <HandoffRows ended />
    </>
  );
}

import { memo } from "react";
import { ToolbarAction } from "@/actions";
import { CullMark } from "@/features/photos/CullMark";
import { CULL_CHOICES, CULL_LABELS } from "@/features/photos/photo";
import type { CullDto } from "@/ipc";

/** The four decisions, for a toolbar. `current` is shown pressed. */
export const DecisionButtons = memo(function DecisionButtons({ current }: { current?: CullDto }) {
  return CULL_CHOICES.map((cull) => (
    <ToolbarAction
      key={cull}
      action={`cull.${cull}`}
      variant="quiet"
      aria-label={CULL_LABELS[cull].one}
      aria-pressed={cull === current}
    >
      <CullMark cull={cull} decorative />
      <span className="roomy-only">{CULL_LABELS[cull].one}</span>
    </ToolbarAction>
  ));
});

import { CullMark } from "@/features/photos/CullMark";
import { CULL_CHOICES, CULL_LABELS } from "@/features/photos/photo";
import type { CullDto } from "@/ipc";
import { type Count, formatCount } from "@/lib/format";
import "./Tally.css";

/** How a set of photos divides among the decisions. */
export function Tally({ counts }: { counts: Record<CullDto, Count> }) {
  return (
    <div className="tally">
      <div className="tally-bar" aria-hidden>
        {CULL_CHOICES.filter((cull) => Number(counts[cull]) > 0).map((cull) => (
          <span key={cull} data-cull={cull} style={{ flexGrow: Number(counts[cull]) }} />
        ))}
      </div>
      <ul>
        {CULL_CHOICES.map((cull) => (
          <li key={cull}>
            <CullMark cull={cull} decorative />
            <span className="soft spacer">{CULL_LABELS[cull].many}</span>
            <span>{formatCount(counts[cull])}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

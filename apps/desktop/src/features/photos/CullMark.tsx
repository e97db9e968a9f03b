import type { CullDto } from "@/ipc";
import { CULL_LABELS } from "./photo";
import "./CullMark.css";

// A disc, a diamond and a square, so that the three can be told apart without their colours.
const SHAPES: Record<CullDto, { outline: string; sign?: string }> = {
  pick: { outline: "M8 1a7 7 0 1 0 0 14A7 7 0 0 0 8 1z", sign: "M5 8.2l2.1 2.1L11 6" },
  maybe: {
    outline:
      "M6.9.9a1.6 1.6 0 0 1 2.2 0l6 6a1.6 1.6 0 0 1 0 2.2l-6 6a1.6 1.6 0 0 1-2.2 0l-6-6a1.6 1.6 0 0 1 0-2.2z",
    sign: "M5.5 8h5",
  },
  reject: {
    outline:
      "M4 1.5h8A2.5 2.5 0 0 1 14.5 4v8a2.5 2.5 0 0 1-2.5 2.5H4A2.5 2.5 0 0 1 1.5 12V4A2.5 2.5 0 0 1 4 1.5z",
    sign: "M5.6 5.6l4.8 4.8m0-4.8l-4.8 4.8",
  },
  unflagged: { outline: "M8 2a6 6 0 1 0 0 12A6 6 0 0 0 8 2z" },
};

/** Pass `decorative` where the decision's name stands beside it. */
export function CullMark({ cull, decorative }: { cull: CullDto; decorative?: boolean }) {
  const { outline, sign } = SHAPES[cull];
  return (
    <svg
      className="cull-mark"
      data-cull={cull}
      viewBox="0 0 16 16"
      role="img"
      aria-label={CULL_LABELS[cull].one}
      aria-hidden={decorative}
    >
      <path d={outline} />
      {sign && <path className="cull-sign" d={sign} />}
    </svg>
  );
}

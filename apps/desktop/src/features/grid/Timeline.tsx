import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { type PointerEvent, useMemo } from "react";
import type { Snapshot } from "@/features/photos/Snapshot";
import { invoke } from "@/ipc";
import { formatCount } from "@/lib/format";
import { clamp } from "@/lib/numbers";
import "./Timeline.css";

const BINS = 400;
/** By bin code; code 0 is a stretch without decisions. */
const BIN_KINDS = [undefined, "pick", "reject", "maybe", "mixed"];

function Bins({ bins }: { bins: number[] }) {
  const outline = (code: number) =>
    bins.map((bin, at) => (bin === code ? `M${at} 0h1v1h-1z` : "")).join("");
  return (
    <svg viewBox={`0 0 ${bins.length || 1} 1`} preserveAspectRatio="none" aria-hidden="true">
      {BIN_KINDS.map(
        (kind, code) => kind && <path key={kind} data-cull={kind} d={outline(code)} />,
      )}
    </svg>
  );
}

interface Props {
  snapshot: Snapshot;
  inView: { first: number; last: number };
  onSeek(position: number): void;
}

/** The whole grid as one line: where the decisions lie, and which part is on screen. */
export function Timeline({ snapshot: { info, count }, inView, onSeek }: Props) {
  const { data } = useQuery({
    queryKey: ["timeline", info.token, info.revision],
    queryFn: () => invoke("catalog_grid_timeline", { request: { token: info.token, width: BINS } }),
    placeholderData: keepPreviousData,
    gcTime: 0,
  });
  const bins = useMemo(() => data && <Bins bins={data.bins} />, [data]);
  const percent = (photos: number) => `${(100 * photos) / count}%`;
  const shown = inView.last - inView.first + 1;

  function seek({ currentTarget: track, clientX, pointerId, buttons }: PointerEvent) {
    if (buttons !== 1) return;
    track.setPointerCapture(pointerId);
    const { left, width } = track.getBoundingClientRect();
    onSeek(clamp(Math.floor(((clientX - left) / width) * count), 0, count - 1));
  }

  return (
    <div className="timeline">
      <div className="timeline-track" title="Timeline" onPointerDown={seek} onPointerMove={seek}>
        {bins}
        {shown < count && (
          <div
            className="timeline-view"
            style={{ left: percent(inView.first), width: percent(shown) }}
          />
        )}
      </div>
      <span className="timeline-label">
        {formatCount(inView.first + 1)}–{formatCount(inView.last + 1)} of {formatCount(count)}
      </span>
    </div>
  );
}

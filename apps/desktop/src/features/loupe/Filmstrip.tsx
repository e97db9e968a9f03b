import { Sparkles, Star } from "lucide-react";
import { memo, useEffect, useRef, useState } from "react";
import { CullMark } from "@/features/photos/CullMark";
import { useCull } from "@/features/photos/decisions";
import { type Photo, unshownOf } from "@/features/photos/photo";
import { Thumbnail } from "@/features/photos/Thumbnail";
import { gridView, selection, usePhotos } from "@/features/photos/view";
import { clamp, range } from "@/lib/numbers";
import { useObserved, useStore } from "@/lib/store";
import { useSize } from "@/lib/useSize";
import { useRem } from "@/preferences";
import { burstOpen } from "./BurstBar";
import { type Bursts, framePositions, isFrame, useSuggestedFrame } from "./bursts";
import { walk } from "./walk";
import "./Filmstrip.css";

/** In rem. */
const FRAME_WIDTH = 5.25;

interface FrameProps {
  photo: Photo;
  position: number;
  slot: number;
  current: boolean;
  /** Where it stands in a burst. */
  burst?: "first" | "later";
  honour?: "preferred" | "suggested" | false;
}

const Frame = memo(function Frame({ photo, position, slot, current, burst, honour }: FrameProps) {
  const cull = useCull(photo);
  const Honour = honour === "preferred" ? Star : Sparkles;
  return (
    <button
      type="button"
      className="film-frame"
      tabIndex={-1}
      aria-label={photo.filename}
      aria-current={current}
      data-id={photo.id}
      data-cull={cull}
      data-burst={burst}
      style={{ left: `${slot * FRAME_WIDTH}rem`, width: `${FRAME_WIDTH}rem` }}
      onClick={() => selection.only(position)}
    >
      <Thumbnail
        path={photo.preview_path}
        fallback={photo.pair_preview_path}
        unshown={unshownOf(photo)}
        rotation={photo.rotation}
      >
        {cull !== "unflagged" && <CullMark cull={cull} />}
        {honour && <Honour className="film-honour" aria-label={honour} />}
      </Thumbnail>
    </button>
  );
});

/** The photos around the cursor, which stays in the middle. The wheel looks further along. */
export function Filmstrip({ bursts }: { bursts: Bursts }) {
  const photos = usePhotos();
  const strip = useRef<HTMLDivElement>(null);
  const frameWidth = FRAME_WIDTH * useRem();
  const reach = Math.ceil(useSize(strip).width / frameWidth / 2);
  const burst = bursts.of(photos.current);
  const suggested = useSuggestedFrame(burst);
  const walkLength = useObserved(walk, () => walk.length);

  const frames = useStore(burstOpen) && burst ? framePositions(burst) : undefined;
  const length = frames?.length ?? walkLength;
  const step = frames?.indexOf(photos.cursor ?? 0) ?? walk.step;
  const positionOf = (at: number) => (frames ? frames[at] : walk.positionOf(at)) ?? 0;

  const [wheeled, setWheeled] = useState({ step, to: step });
  const middle = wheeled.step === step ? wheeled.to : step;
  const origin = Math.floor(middle / 1000) * 1000;
  const first = Math.max(0, Math.floor(middle) - reach);
  const last = Math.min(length - 1, Math.ceil(middle) + reach);
  const [from, to] = [positionOf(first), positionOf(last)];
  useEffect(() => photos.look([from, to]), [photos, from, to]);

  function frameAt(at: number) {
    const position = positionOf(at);
    const photo = photos.at(position);
    if (!photo) return null;
    const own = bursts.of(photo);
    const follows = own && own === bursts.of(photos.at(positionOf(at - 1))) && at > 0;
    const preferred = isFrame(photo, own?.preferred_id);
    return (
      <Frame
        key={photo.id}
        photo={photo}
        position={position}
        slot={at - origin}
        current={position === photos.cursor}
        burst={own && (follows ? "later" : "first")}
        honour={preferred ? "preferred" : isFrame(photo, suggested) && "suggested"}
      />
    );
  }

  return (
    <div
      ref={strip}
      className="filmstrip"
      data-rejects={useStore(gridView).rejects}
      onWheel={({ deltaX, deltaY }) =>
        setWheeled({ step, to: clamp(middle + (deltaX + deltaY) / frameWidth, 0, length - 1) })
      }
    >
      {/* Offsets count from a nearby origin, since they would outgrow what layout can hold. */}
      <div style={{ translate: `${Math.round((origin - middle - 0.5) * frameWidth)}px` }}>
        {range(first, last).map(frameAt)}
      </div>
    </div>
  );
}

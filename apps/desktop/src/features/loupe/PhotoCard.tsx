import { Move, Undo2 } from "lucide-react";
import { type PointerEvent, useState } from "react";
import { ActionButton, useActions } from "@/actions";
import { captureMoment, exposure, useImageDetails } from "@/features/details/imageDetails";
import { formatPixels, type Photo } from "@/features/photos/photo";
import { errorMessage } from "@/ipc";
import { dotted, formatBytes } from "@/lib/format";
import { useStore } from "@/lib/store";
import { flag, oneOf, Preference } from "@/preferences";
import type { Spot } from "./Magnifier";

/** Clockwise, from where the card starts. */
const CORNERS = ["bottom-left", "top-left", "top-right", "bottom-right"] as const;

const corner = new Preference("vorlen.cull.details.position", oneOf(CORNERS, CORNERS[0]));
export const cardOpen = new Preference("vorlen.details.open:loupe", flag(false));

/** Lets the card be dragged; it settles in the corner nearest to where it is dropped. */
function useDragToCorner() {
  const [drag, setDrag] = useState<{ from: Spot; to: Spot }>();
  const spotOf = (event: PointerEvent) => ({ x: event.clientX, y: event.clientY });
  return {
    style: drag && { translate: `${drag.to.x - drag.from.x}px ${drag.to.y - drag.from.y}px` },
    onPointerDown(event: PointerEvent) {
      if (event.button !== 0 || (event.target as Element).closest("button")) return;
      event.currentTarget.setPointerCapture(event.pointerId);
      setDrag({ from: spotOf(event), to: spotOf(event) });
    },
    onPointerMove: (event: PointerEvent) => drag && setDrag({ ...drag, to: spotOf(event) }),
    onLostPointerCapture() {
      if (!drag) return;
      const { x, y } = drag.to;
      corner.choose(
        `${y < innerHeight / 2 ? "top" : "bottom"}-${x < innerWidth / 2 ? "left" : "right"}`,
      );
      setDrag(undefined);
    },
  };
}

/** The photo's facts, floating in a corner of the stage. */
export function PhotoCard({ photo }: { photo: Photo }) {
  const { data, error } = useImageDetails(photo.id);
  const at = useStore(corner);
  const next = CORNERS[(CORNERS.indexOf(at) + 1) % CORNERS.length] ?? at;
  useActions({
    "cull.moveDetails": () => corner.choose(next),
    "cull.resetDetails": () => corner.choose(CORNERS[0]),
  });
  const { capture_ts, file_size } = photo;
  return (
    <aside
      className="photo-card"
      aria-label="Photo details"
      data-corner={at}
      {...useDragToCorner()}
    >
      <header>
        <strong className="spacer">{(data && dotted(...exposure(data))) || photo.filename}</strong>
        {at !== CORNERS[0] && <ActionButton action="cull.resetDetails" size="small" icon={Undo2} />}
        <ActionButton action="cull.moveDetails" size="small" icon={Move} />
      </header>
      <div>{error ? errorMessage(error) : dotted(data?.camera, data?.lens)}</div>
      <div>
        {dotted(
          capture_ts && captureMoment(capture_ts, data?.id === photo.id ? data : undefined),
          formatPixels(photo),
          file_size && formatBytes(file_size),
        )}
      </div>
    </aside>
  );
}

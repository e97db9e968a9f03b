import { useEffect, useRef, useState } from "react";
import { useActions } from "@/actions";
import type { Photo } from "@/features/photos/photo";
import { later } from "@/lib/later";
import { Store, useStore } from "@/lib/store";
import { useLatest } from "@/lib/useLatest";
import { Spinner } from "@/ui";
import type { Magnifier, MagnifierState, Spot } from "./Magnifier";
import { sourceKind, sourceOf } from "./source";

/** How the photo was last magnified: to 100%, or a step beyond fitting. Absent while it fits. */
export const zoom = new Store<{ scale: number | "fit"; spot?: Spot } | undefined>(undefined);
export const fitToView = () => zoom.set(undefined);

// The viewer it is built on is a third of the interface's script.
const loadMagnifier = later(() => import("./Magnifier"));

const ZOOM_STEP = 1.5;
const PAN_STEP = 0.25;

// Where there is no picture at all, the loupe's own card in its place says why, as it does
// unmagnified; the status adds only what magnifying changes.
const DETAIL_NOTES = {
  loading: "Sharpening…",
  full: undefined,
  reduced: "Reduced detail",
  failed: "Preview only: the original could not be read",
  not_answering: "Preview only: the original's drive does not answer",
  none: "Nothing to magnify",
  unanswered: undefined,
};

/** A scale speaks of the original's pixels, which only tiles show. */
const SHOWS_DETAIL = new Set<MagnifierState["detail"]>(["loading", "full", "reduced"]);

/** The states without a picture, in which the loupe's card shows through. */
const WITHOUT_PICTURE = new Set<MagnifierState["detail"]>(["none", "unanswered"]);

export function ZoomStatus({ state: { scale, detail } }: { state: MagnifierState }) {
  const scaled = scale !== undefined && SHOWS_DETAIL.has(detail);
  if (!scaled && !DETAIL_NOTES[detail]) return null;
  return (
    <div className="loupe-pill zoom-status" role="status" data-detail={detail}>
      {scaled && <strong>{Math.round(scale * 100)}%</strong>}
      {detail === "loading" && <Spinner />}
      {DETAIL_NOTES[detail]}
    </div>
  );
}

/** Covers the stage while the photo is magnified. */
export function DeepZoom({ photo }: { photo: Photo }) {
  const canvas = useRef<HTMLDivElement>(null);
  const [magnifier, setMagnifier] = useState<Magnifier>();
  const [state, setState] = useState<MagnifierState>({ detail: "loading" });
  const [failure, setFailure] = useState<{ error: unknown }>();
  if (failure) throw failure.error;

  // Until the viewer is there the preview below shows through, as it does while tiles load.
  useEffect(() => {
    let made: Magnifier | undefined;
    let gone = false;
    loadMagnifier().then(
      ({ Magnifier }) => {
        if (gone) return;
        made = new Magnifier(canvas.current as HTMLElement, zoom.get() ?? { scale: 1 }, fitToView);
        const magnifier = made;
        magnifier.subscribe(() => setState(magnifier.get()));
        setMagnifier(magnifier);
      },
      (error: unknown) => gone || setFailure({ error }),
    );
    return () => {
      gone = true;
      made?.destroy();
    };
  }, []);

  // Rows are read afresh after every decision; only another picture is a reason to load again.
  const source = sourceOf(photo, useStore(sourceKind));
  const picture = `${source.previewPath} ${photo.rotation}`;
  const show = useLatest(() => magnifier?.show(photo, source));
  useEffect(() => {
    if (magnifier && picture) show.current();
  }, [magnifier, picture, show]);

  useActions(
    {
      "loupe.zoomIn": () => magnifier?.zoomBy(ZOOM_STEP),
      "loupe.zoomOut": () => magnifier?.zoomBy(1 / ZOOM_STEP) || fitToView(),
      "loupe.pan.left": () => magnifier?.panBy(-PAN_STEP, 0),
      "loupe.pan.right": () => magnifier?.panBy(PAN_STEP, 0),
      "loupe.pan.up": () => magnifier?.panBy(0, -PAN_STEP),
      "loupe.pan.down": () => magnifier?.panBy(0, PAN_STEP),
      "loupe.fit": fitToView,
      "app.escape": fitToView,
    },
    { layer: "overlay" },
  );

  return (
    <>
      {/* With nothing to magnify, what the loupe shows in place of the photo shows through. */}
      <div
        ref={canvas}
        className="deep-zoom"
        data-ready={state.scale !== undefined && !WITHOUT_PICTURE.has(state.detail)}
      />
      <ZoomStatus state={state} />
    </>
  );
}

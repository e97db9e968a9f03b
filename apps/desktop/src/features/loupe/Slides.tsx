import { memo, useCallback, useEffect, useRef, useState } from "react";
import { type Photo, unshownOf } from "@/features/photos/photo";
import { OUT_OF_REACH, Thumbnail } from "@/features/photos/Thumbnail";
import { useStore } from "@/lib/store";
import { endWaits } from "./reports";
import { notePicture, sayRawUnshown, sourceKind, sourceOf } from "./source";
import "./Slides.css";

/** Runs `task` once the frame now being made has been painted. */
const afterPaint = (task: () => void) => requestAnimationFrame(() => setTimeout(task));

interface SlideProps {
  photo: Photo;
  shown: boolean;
  /** Its originals cannot be read, so a picture that is not kept cannot be made. */
  unreachable?: boolean;
  onPainted?(photoId: string): void;
  onOutOfReach?(photoId: string): void;
}

const Slide = memo(function Slide(props: SlideProps) {
  const { photo, shown, unreachable, onPainted, onOutOfReach } = props;
  const unshown = unreachable ? OUT_OF_REACH : unshownOf(photo);
  const { previewPath, fallbackPath } = sourceOf(photo, useStore(sourceKind));
  // Kept while the row is read afresh, so that a decision does not count as painting again.
  const { id } = photo;
  const noteSharp = useCallback(
    (sharp: boolean) => {
      endWaits(sharp ? "completed" : "failed");
      if (onPainted) afterPaint(() => onPainted(id));
    },
    [id, onPainted],
  );
  const noteOutOfReach = useCallback(() => onOutOfReach?.(id), [id, onOutOfReach]);
  // Only a file that no decoder could read has no picture at all; one out of reach may have one.
  const noteQuick = useCallback((quick: boolean) => notePicture(id, quick), [id]);
  const quickOutOfReach = useCallback(() => notePicture(id, true), [id]);
  return (
    <div
      className="slide"
      role="img"
      aria-label={photo.filename}
      aria-hidden={!shown}
      data-id={photo.id}
    >
      <Thumbnail
        path={photo.preview_path}
        fallback={photo.pair_preview_path}
        rotation={photo.rotation}
        unshown={unshown}
        outOfReach={OUT_OF_REACH}
        onSettled={unshown ? undefined : noteQuick}
        onOutOfReach={quickOutOfReach}
      />
      <Thumbnail
        path={previewPath}
        fallback={fallbackPath}
        rotation={photo.rotation}
        unshown={unshown}
        outOfReach={OUT_OF_REACH}
        onSettled={shown ? noteSharp : undefined}
        onOutOfReach={shown ? noteOutOfReach : undefined}
        onFallback={shown ? sayRawUnshown : undefined}
      />
    </div>
  );
});

/** The offsets of the photos that are kept drawn, unseen, so that a step shows one at once. */
const READY = [-1, 0, 1, 2, 3];

/**
 * One photo, as large as fits. Its thumbnail stands in until the preview is there.
 *
 * A neighbour that comes into reach is drawn only once the step that brought it has been painted,
 * so that decoding it never delays the photo that a key asked for.
 */
export function Slides({
  photoAt,
  unreachable,
  onPainted,
  onOutOfReach,
}: {
  photoAt(offset: number): Photo | undefined;
  /** The originals of the shoot shown are out of reach. */
  unreachable?: boolean;
  /** Hears of the photo on show once its preview, or the lack of one, is on the screen. */
  onPainted?(photoId: string): void;
  /** Hears of the photo on show when its preview was refused because its original is out of reach. */
  onOutOfReach?(photoId: string): void;
}) {
  const wanted = READY.map((offset) => ({ offset, photo: photoAt(offset) }));
  const wantedIds = wanted.map(({ photo }) => photo?.id).join();
  const [drawn, setDrawn] = useState<ReadonlySet<string | undefined>>(new Set());
  const latest = useRef<string | undefined>(wantedIds);
  latest.current = wantedIds;
  useEffect(() => () => (latest.current = undefined), []);
  // Not put off again by the next key, however fast they come: then the neighbours keep up.
  useEffect(() => {
    afterPaint(() => latest.current && setDrawn(new Set(latest.current.split(","))));
  }, [wantedIds]);
  return (
    <div className="slides">
      {wanted.map(
        ({ offset, photo }) =>
          photo &&
          (offset === 0 || drawn.has(photo.id)) && (
            <Slide
              key={photo.id}
              photo={photo}
              shown={offset === 0}
              unreachable={unreachable}
              onPainted={offset === 0 ? onPainted : undefined}
              onOutOfReach={offset === 0 ? onOutOfReach : undefined}
            />
          ),
      )}
    </div>
  );
}

import { memo } from "react";
import type { Photo } from "@/features/photos/photo";
import { Thumbnail } from "@/features/photos/Thumbnail";
import { useStore } from "@/lib/store";
import { endWaits } from "./reports";
import { sourceKind, sourceOf } from "./source";
import "./Slides.css";

const noteSharp = (sharp: boolean) => endWaits(sharp ? "completed" : "failed");

const Slide = memo(function Slide({ photo, shown }: { photo: Photo; shown: boolean }) {
  const { previewPath } = sourceOf(photo, useStore(sourceKind));
  return (
    <div
      className="slide"
      role="img"
      aria-label={photo.filename}
      aria-hidden={!shown}
      data-id={photo.id}
    >
      <Thumbnail path={photo.preview_path} rotation={photo.rotation} />
      <Thumbnail
        path={previewPath}
        rotation={photo.rotation}
        onSettled={shown ? noteSharp : undefined}
      />
    </div>
  );
});

/** The offsets of the photos that are kept drawn, unseen, so that a step shows one at once. */
const READY = [-1, 0, 1, 2];

/** One photo, as large as fits. Its thumbnail stands in until the preview is there. */
export function Slides({ photoAt }: { photoAt(offset: number): Photo | undefined }) {
  return (
    <div className="slides">
      {READY.map((offset) => {
        const photo = photoAt(offset);
        return photo && <Slide key={photo.id} photo={photo} shown={offset === 0} />;
      })}
    </div>
  );
}

import { useEffect } from "react";
import type { Photo } from "@/features/photos/photo";
import { invoke } from "@/ipc";
import { useStore } from "@/lib/store";
import { sourceKind, sourceOf } from "./source";

/**
 * The loupe at fit shows one photo at a time, so it can afford a look at the original that it
 * shows: one edited in another program since its previews were made has them made again.
 */
export function useOriginalLooked(photo: Photo | undefined) {
  const kind = useStore(sourceKind);
  const imageId = photo && !photo.missing ? sourceOf(photo, kind).imageId : undefined;
  useEffect(() => {
    // A look that cannot be made leaves the photo as it was shown: there is nothing to tell.
    if (imageId)
      invoke("preview_check_original", { request: { image_id: imageId } }).catch(() => {});
  }, [imageId]);
}

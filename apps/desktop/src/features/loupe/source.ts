import type { Photo } from "@/features/photos/photo";
import { NO_PREVIEW } from "@/features/photos/Thumbnail";
import { gridView } from "@/features/photos/view";
import { Store } from "@/lib/store";
import { toast } from "@/ui";

export type SourceKind = "jpg" | "raw";

export const SOURCE_KINDS = [
  { value: "jpg", label: "JPG" },
  { value: "raw", label: "RAW" },
] as const;

/** Which rendering the loupe shows where a photo has both. It starts from the setting. */
export const sourceKind = new Store<SourceKind>(gridView.get().showFirst);

/** One rendering of one of a photo's files. */
export interface Source {
  imageId: string;
  kind: SourceKind;
  previewPath: string;
  /** What stands in where a RAW rendering cannot be made: the preview inside the same file. */
  fallbackPath?: string;
}

function filesOf({ source_id, source_file_type, preview_path, ...photo }: Photo) {
  const shown = { imageId: source_id, raw: source_file_type === "raw", thumb: preview_path };
  const { pair_id: imageId, pair_file_type, pair_preview_path: thumb } = photo;
  const partner = imageId && thumb ? { imageId, raw: pair_file_type === "raw", thumb } : undefined;
  return { shown, partner };
}

export const hasRaw = (photo: Photo) => Object.values(filesOf(photo)).some((file) => file?.raw);

/**
 * The photos whose quick preview could not be made. A RAW file's quick preview is its embedded
 * picture or else its developed sensor data, so a lone RAW among them has no rendering to show.
 */
export const pictureless = new Store<ReadonlySet<string>>(new Set());

export function notePicture(photoId: string, shown: boolean) {
  if (pictureless.get().has(photoId) !== shown) return;
  pictureless.update((ids) => {
    const next = new Set(ids);
    if (shown) next.delete(photoId);
    else next.add(photoId);
    return next;
  });
}

const lonePictureless = (photo: Photo) =>
  !filesOf(photo).partner && pictureless.get().has(photo.id);

/** Whether choosing between JPG and RAW can change what is shown of the photo. */
export const offersSource = (photo: Photo) => hasRaw(photo) && !lonePictureless(photo);

/** A lone RAW file has a JPG rendering too: the one that the camera put inside it. */
export function sourceOf(photo: Photo, wanted: SourceKind): Source {
  const { shown, partner } = filesOf(photo);
  const file = [shown, partner].find((one) => one?.raw === (wanted === "raw")) ?? shown;
  const kind = file.raw ? wanted : "jpg";
  const size = kind === "raw" ? "full?source=raw" : "full";
  const previewPath = file.thumb.replace(/thumb$/, size);
  const fallbackPath = kind === "raw" ? file.thumb.replace(/thumb$/, "full") : undefined;
  return { imageId: file.imageId, kind, previewPath, fallbackPath };
}

/** Shows the other rendering where there is one, and says why not where there is none. */
export function toggleSource(photo: Photo | undefined) {
  if (photo && !hasRaw(photo)) return toast({ key: "source", text: "No RAW for this photo" });
  if (photo && lonePictureless(photo)) return toast({ key: "source", text: NO_PREVIEW });
  sourceKind.update((kind) => (kind === "raw" ? "jpg" : "raw"));
}

export const sayRawUnshown = () =>
  toast({ key: "source", text: "This RAW can’t be shown here: showing its preview" });

import type { CullDto, GridPhotoDto } from "@/ipc";

/** A grid row, with the moment at which it was asked for. */
export type Photo = GridPhotoDto & { readAt: number };

let moments = 0;

/** Orders reads and writes, so that a row can be told from a newer decision about it. */
export const nextMoment = () => ++moments;

/** The moments of the reads that have not answered yet. */
const readsUnderWay = new Set<number>();

/** Reads rows with `read` and stamps them. */
export async function readPhotos(read: () => Promise<GridPhotoDto[]>): Promise<Photo[]> {
  const readAt = nextMoment();
  readsUnderWay.add(readAt);
  try {
    return (await read()).map((row) => ({ ...row, readAt }));
  } finally {
    readsUnderWay.delete(readAt);
  }
}

/** The oldest read that has yet to answer, whose rows may be older than a decision since. */
export const earliestReadUnderWay = () => Math.min(...readsUnderWay);

/** In the order of the catalog's numbers, which is also the order of every list of counts. */
export const CULLS = ["unflagged", "pick", "maybe", "reject"] as const satisfies CullDto[];

export const CULL_LABELS: Record<CullDto, { one: string; many: string }> = {
  pick: { one: "Pick", many: "Picks" },
  maybe: { one: "Maybe", many: "Maybes" },
  reject: { one: "Reject", many: "Rejects" },
  unflagged: { one: "Undecided", many: "Undecided" },
};

/** The order in which decisions are offered. */
export const CULL_CHOICES = ["pick", "maybe", "reject", "unflagged"] as const;

export const pictureUrl = (path: string) => `vrn://localhost${path}`;

type Absence = Pick<GridPhotoDto, "missing" | "replaced_by_link">;

/** Why a photo's original cannot be read, in full, with what to do. */
export const REPLACED_BY_LINK =
  "Its folder was replaced by a link, and Vorlen does not follow links out of a library folder. Relink the folder to where the photos now are.";

/** What the mark of a photo whose original another program changed says. */
export const ORIGINAL_CHANGED = "Changed in another program since it was imported";

/** What the mark of a photo whose file is damaged says: its previews show what could be read. */
export const PARTLY_READ = "Damaged: shown as far as it could be read";

/** Why its original is missing, as briefly as a tile can say it. */
export const missingReason = ({ replaced_by_link }: Absence) =>
  replaced_by_link ? "Its folder was replaced by a link" : "The original file is missing";

/** What stands in for a picture of the photo that could not be made, when the reason is known. */
export const unshownOf = (photo: Absence) => (photo.missing ? missingReason(photo) : undefined);

/** "RAW+JPG" for a pair and "RAW" for a lone RAW file; other files need no badge. */
export function formatBadge({ source_file_type, pair_file_type }: GridPhotoDto) {
  if (source_file_type !== "raw" && pair_file_type !== "raw") return undefined;
  return pair_file_type ? "RAW+JPG" : "RAW";
}

export const formatPixels = ({ width, height }: Pick<GridPhotoDto, "width" | "height">) =>
  width && height && `${width} × ${height}`;

/** A preview path is "/preview/<id>/<uid>/<size>", with a revision before the uid once made again. */
export const uidOf = (photo: Photo) => photo.preview_path.split("/").at(-2) ?? "";

/**
 * "<revision>/" when a photo's pictures were made again from its changed original, for the paths
 * of its tiles: the window keeps a picture by its address.
 */
export function revisionPart(previewPath: string) {
  const parts = previewPath.split("/");
  return parts.length === 6 ? `${parts[3]}/` : "";
}

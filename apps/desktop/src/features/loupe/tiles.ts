import { pictureUrl } from "@/features/photos/photo";
import { tell } from "@/ipc";
import { sleep } from "@/lib/coalesce";
import type { Source } from "./source";

const MOST_ATTEMPTS = 6;
const RETRY_MS = 400;

export interface Pyramid {
  width: number;
  height: number;
  tileSize: number;
  /** The original's width, which is more than `width` when the tiles had to be made smaller. */
  nativeWidth: number;
  getTileUrl(level: number, column: number, row: number): string;
}

async function fetchDescriptor(url: string, signal: AbortSignal) {
  for (let attempt = 1; ; attempt++) {
    const response = await fetch(url, { signal });
    if (response.ok) return new DOMParser().parseFromString(await response.text(), "text/xml");
    if (response.status !== 503 || attempt === MOST_ATTEMPTS) throw new Error("No tiles");
    await sleep(RETRY_MS * attempt);
  }
}

/** Calls off the native work on the picture once `signal` is aborted. */
function cancelOnAbort({ imageId, kind }: Source, signal: AbortSignal) {
  const request = { image_id: kind === "raw" ? `${imageId}:raw` : imageId };
  signal.addEventListener("abort", () => tell("tile_cancel", { request }), { once: true });
}

/** Has a photo's tiles built, if need be. Aborting `signal` calls that work off. */
export async function loadPyramid(source: Source, signal: AbortSignal): Promise<Pyramid> {
  const { imageId, kind } = source;
  cancelOnAbort(source, signal);
  const query = `?source=${kind}`;
  const descriptor = await fetchDescriptor(pictureUrl(`/dzi/${imageId}.dzi${query}`), signal);
  const read = (element: string, attribute: string) =>
    Number(descriptor.querySelector(element)?.getAttribute(attribute));
  return {
    width: read("Size", "Width"),
    height: read("Size", "Height"),
    tileSize: read("Image", "TileSize"),
    nativeWidth: read("Image", "VorlenNativeWidth"),
    getTileUrl: (level, column, row) =>
      pictureUrl(`/tile/${imageId}/${level}/${column}/${row}${query}`),
  };
}

/**
 * Has a photo's tiles built before anyone looks at them. The build waits behind, and gives way to,
 * any photo that the user asks for; it is not tried again. Answers whether the tiles are there.
 */
export async function prefetchPyramid(source: Source, signal: AbortSignal) {
  cancelOnAbort(source, signal);
  const url = pictureUrl(`/dzi/${source.imageId}.dzi?source=${source.kind}&prefetch=1`);
  const response = await fetch(url, { signal }).catch(() => undefined);
  return response?.ok === true;
}

import { pictureUrl, revisionPart } from "@/features/photos/photo";
import { tell } from "@/ipc";
import { sleep } from "@/lib/coalesce";
import type { Source } from "./source";

const MOST_ATTEMPTS = 6;
const RETRY_MS = 400;
/** Past the native side's own limit on the read of an original, with room for its build. */
const DESCRIPTOR_PATIENCE_MS = 60_000;

/** The original's drive did not answer, so the tiles could not be made. */
export class DriveNotAnswering extends Error {
  constructor() {
    super("The original's drive does not answer");
  }
}

/** Aborted with `signal`, or once `ms` have passed. */
function within(ms: number, signal: AbortSignal) {
  const bounded = new AbortController();
  const timer = setTimeout(() => bounded.abort(new DriveNotAnswering()), ms);
  const stop = () => {
    clearTimeout(timer);
    bounded.abort(signal.reason);
  };
  signal.addEventListener("abort", stop, { once: true });
  return {
    signal: bounded.signal,
    done: () => {
      clearTimeout(timer);
      signal.removeEventListener("abort", stop);
    },
  };
}

export interface Pyramid {
  width: number;
  height: number;
  tileSize: number;
  /** The original's width, which is more than `width` when the tiles had to be made smaller. */
  nativeWidth: number;
  getTileUrl(level: number, column: number, row: number): string;
}

async function fetchOnce(url: string, signal: AbortSignal) {
  const bounded = within(DESCRIPTOR_PATIENCE_MS, signal);
  try {
    return await fetch(url, { signal: bounded.signal });
  } catch (error) {
    throw bounded.signal.reason instanceof DriveNotAnswering && !signal.aborted
      ? bounded.signal.reason
      : error;
  } finally {
    bounded.done();
  }
}

async function fetchDescriptor(url: string, signal: AbortSignal) {
  for (let attempt = 1; ; attempt++) {
    const response = await fetchOnce(url, signal);
    if (response.ok) return new DOMParser().parseFromString(await response.text(), "text/xml");
    if (response.status === 504) throw new DriveNotAnswering();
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
  const revision = revisionPart(source.previewPath);
  const descriptor = await fetchDescriptor(pictureUrl(`/dzi/${imageId}.dzi${query}`), signal);
  const read = (element: string, attribute: string) =>
    Number(descriptor.querySelector(element)?.getAttribute(attribute));
  return {
    width: read("Size", "Width"),
    height: read("Size", "Height"),
    tileSize: read("Image", "TileSize"),
    nativeWidth: read("Image", "VorlenNativeWidth"),
    getTileUrl: (level, column, row) =>
      pictureUrl(`/tile/${imageId}/${revision}${level}/${column}/${row}${query}`),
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

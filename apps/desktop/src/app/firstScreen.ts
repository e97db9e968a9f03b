import { holdCallsUntil } from "@/ipc";
import { sleep } from "@/lib/coalesce";

/**
 * How long the first screen of an open library waits for its photos before it is drawn without.
 * Read ahead, they come within tens of milliseconds; a read that takes longer, as from a cold disk,
 * is better met by a window drawn meanwhile than by one drawn only once the read is done.
 */
export const FIRST_PHOTOS_PATIENCE_MS = 400;

/** The longest that the first screen's calls wait for its frame, which a hidden window never paints. */
export const FIRST_FRAME_PATIENCE_MS = 500;

/** Settles once the next frame has been painted, or after `patienceMs` if none is. */
function nextFramePainted(patienceMs: number) {
  return new Promise<void>((painted) => {
    // A task queued from an animation frame runs once that frame has been painted.
    requestAnimationFrame(() => setTimeout(painted));
    setTimeout(painted, patienceMs);
  });
}

/**
 * Draws the first screen once `photos` are shown, so that its first frame holds them: drawn
 * without them, it would show them only a frame later, and a frame after the page's first is slow
 * to come. Photos that take longer than `patienceMs` are not waited for, and the screen then says
 * that it is reading them. Without photos to wait for, it is drawn at once.
 *
 * `draw` puts the screen in the page before it returns. What its parts ask for as they appear is
 * sent once its first frame has been painted, so that their answers do not hold that frame up;
 * but not while its photos are still being read, since that read asks too.
 */
export async function drawFirstScreen(
  draw: () => void,
  photos: Promise<unknown> | undefined,
  patienceMs = FIRST_PHOTOS_PATIENCE_MS,
) {
  const shown = photos && (await Promise.race([photos.then(isDone, isDone), sleep(patienceMs)]));
  if (!photos || shown) holdCallsUntil(nextFramePainted(FIRST_FRAME_PATIENCE_MS));
  draw();
}

const isDone = () => true;

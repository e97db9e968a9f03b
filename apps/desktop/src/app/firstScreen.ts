/** How long the first screen of an open library waits for its photos before it is drawn without. */
export const FIRST_PHOTOS_PATIENCE_MS = 1000;

/**
 * Draws the first screen once `photos` are shown, so that its first frame holds them: drawn
 * without them, it would show them only a frame later, and a frame after the page's first is slow
 * to come. Photos that take longer than `patienceMs` are not waited for, and the screen then says
 * that it is reading them. Without photos to wait for, it is drawn at once.
 */
export async function drawFirstScreen(
  draw: () => void,
  photos: Promise<unknown> | undefined,
  patienceMs = FIRST_PHOTOS_PATIENCE_MS,
) {
  if (photos) {
    await Promise.race([photos, new Promise((resolve) => setTimeout(resolve, patienceMs))]);
  }
  draw();
}

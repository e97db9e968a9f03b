// Fast culling from the keyboard, judged against what the keys were meant to do.
import { execFile } from "node:child_process";
import { promisify } from "node:util";

export const CULL_OF_KEY = { u: 0, p: 1, m: 2, x: 3 };

/** Presses real keys one after another, `intervalMs` apart, without waiting for the window. */
export function typeAtPace(keys, intervalMs) {
  const steps = keys.flatMap((key) => [
    "key",
    "--delay",
    "0",
    key,
    "sleep",
    `${intervalMs / 1000}`,
  ]);
  return promisify(execFile)("xdotool", steps);
}

/**
 * Runs in the page. Notes every photo that a key in `leaving` took out of the list but that was
 * still on screen, as a slide, a frame or a tile, once the next frame had been painted.
 */
export function noteLingering(leaving) {
  const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
  const shown = () =>
    document.querySelector('.slide[aria-hidden="false"]') ??
    document.querySelector(".tile[data-cursor]");
  window.lingered = [];
  window.removeEventListener("keydown", window.noteLingering, { capture: true });
  window.noteLingering = async ({ key }) => {
    const id = shown()?.dataset.id;
    if (!leaving.includes(key.toLowerCase()) || !id) return;
    await painted();
    await painted();
    if (document.querySelector(`[data-id="${id}"]`)) window.lingered.push(id);
  };
  window.addEventListener("keydown", window.noteLingering, { capture: true });
}

/**
 * The decision that each photo should end with when `keys` ("p", "m", "x", "u" and "Right") are
 * pressed from the first of `ids`: each key acts on the photo that is shown, a decision that takes
 * its photo out of the list (`fits` says which) leaves the cursor on the photo that followed, and
 * otherwise the cursor moves on after a decision only with `moveOn`.
 */
export function plannedCulls(ids, keys, { moveOn, fits = () => true }) {
  const shown = [...ids];
  const planned = new Map();
  let cursor = 0;
  for (const key of keys) {
    const cull = CULL_OF_KEY[key];
    if (cull === undefined) {
      cursor = Math.min(cursor + 1, shown.length - 1);
    } else if (!fits(cull)) {
      planned.set(shown[cursor], cull);
      shown.splice(cursor, 1);
      cursor = Math.min(cursor, shown.length - 1);
    } else {
      planned.set(shown[cursor], cull);
      if (moveOn) cursor = Math.min(cursor + 1, shown.length - 1);
    }
  }
  return planned;
}

/**
 * How many of the planned decisions are not what the catalog holds, with every photo that holds
 * a decision no key was meant for. `before` and `after` map ids to the catalog's values.
 */
export function decisionsAstray(planned, before, after) {
  let astray = 0;
  for (const [id, cull] of planned) if (after.get(id) !== cull) astray++;
  for (const [id, cull] of after) if (!planned.has(id) && cull !== before.get(id)) astray++;
  return astray;
}

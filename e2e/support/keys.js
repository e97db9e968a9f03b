// Fast culling from the keyboard, judged against what the keys were meant to do.
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { photoName } from "./photos.js";
import { inLoupe, storedPhotos } from "./steps.js";
import { until } from "./window.js";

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
export function plannedCulls(ids, keys, { moveOn, fits }) {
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

// Every way of culling in which a decision can take its photo out of what is shown. `fits` says
// which decisions, by the catalog's numbers, keep a photo in view.
const UNDECIDED = { name: "Undecided", filter: "ctrl+5", fits: (cull) => cull === 0 };
const PICKS = { name: "Picks", filter: "ctrl+2", fits: (cull) => cull === 1, before: "pick" };
const HIDDEN = { name: "rejects hidden", hideRejects: true, fits: (cull) => cull !== 3 };
export const FILTERED_WAYS = [
  { ...UNDECIDED, decisions: "pxmxp" },
  { ...PICKS, decisions: "pxpmp" },
  { ...HIDDEN, decisions: "xpxmx" },
].flatMap((way) => [true, false].map((moveOn) => ({ ...way, moveOn, place: "loupe" })));
FILTERED_WAYS.push(
  ...[true, false].map((moveOn) => ({ ...HIDDEN, decisions: "xpxmx", moveOn, place: "grid" })),
);

/** Every photo's decision, by the catalog's numbers, in the order of capture. */
export async function storedCulls(app) {
  return new Map((await storedPhotos(app)).map((photo) => [photo.id, photo.cull]));
}

async function chooseRejects(app, choice) {
  await app.click("Settings");
  await app.click("Grid");
  await app.run((wanted) => {
    const group = document.querySelector('[aria-label="Rejected photos"]');
    [...group.querySelectorAll("button")].find((button) => button.textContent === wanted).click();
  }, choice);
  app.press("Escape");
  await app.gone('[role="dialog"]');
}

/** Leaves every photo with the same decision, in the grid of all photos, with the cursor on the first. */
async function startOver(app, cull) {
  app.press("Escape");
  await app.gone(".loupe");
  app.press("ctrl+1");
  const ids = [...(await storedCulls(app)).keys()];
  await app.invoke("catalog_set_cull", { request: { image_ids: ids, cull, shoot_uid: null } });
  await until("the decisions to be shown", async () => {
    const shown = await app.run(() =>
      [...document.querySelectorAll(".tile")].map((tile) => tile.dataset.cull),
    );
    return shown.length > 0 && shown.every((shownCull) => shownCull === cull);
  });
  // A slow catalog may still be reading all photos, and the list still be that of the last filter,
  // whose first photo is another.
  await until("the first photo to be the first shown", () => {
    app.press("Home");
    const first = (name) => !!document.querySelector(`.tile[data-cursor][aria-label^="${name}"]`);
    return app.run(first, photoName(0));
  });
}

async function setMoveOn(app, wanted) {
  if ((await app.invoke("settings_auto_advance")) !== wanted) app.press("a");
  await until(
    "the move-on setting",
    async () => (await app.invoke("settings_auto_advance")) === wanted,
  );
}

/**
 * Culls from the first photo, in the grid or the loupe, with `decisions` repeated up to `count`
 * keys at `intervalMs` a decision, each followed by Right when the cursor stays put. Answers how
 * many decisions went astray, and which photos that a decision took out were still shown. The
 * last keys and writes are given `settleMs` to land.
 */
export async function cullAtPace(app, way, { count, intervalMs, settleMs = 5000 }) {
  await startOver(app, way.before ?? "unflagged");
  await chooseRejects(app, way.hideRejects ? "Hide" : "Dim");
  await setMoveOn(app, way.moveOn);
  app.press(way.filter ?? "ctrl+1", "Home");
  if (way.place === "loupe") {
    app.press("Return");
    await inLoupe(app, photoName(0));
  } else {
    await app.find(`.tile[data-cursor][aria-label^="${photoName(0)}"]`);
  }
  const before = await storedCulls(app);

  const decisions = Array.from(
    { length: count },
    (_, index) => way.decisions[index % way.decisions.length],
  );
  const keys = decisions.flatMap((key) => (way.moveOn ? [key] : [key, "Right"]));
  const planned = plannedCulls([...before.keys()], keys, way);
  const leaving = Object.keys(CULL_OF_KEY).filter((key) => !way.fits(CULL_OF_KEY[key]));
  await app.run(noteLingering, leaving);
  await typeAtPace(keys, way.moveOn ? intervalMs : intervalMs / 2);

  // The last writes may still be on their way.
  let astray = Number.POSITIVE_INFINITY;
  for (const end = Date.now() + settleMs; astray > 0 && Date.now() < end; ) {
    astray = decisionsAstray(planned, before, await storedCulls(app));
  }
  return { astray, lingered: await app.run(() => window.lingered) };
}

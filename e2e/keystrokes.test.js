import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import {
  CULL_OF_KEY,
  decisionsAstray,
  noteLingering,
  plannedCulls,
  typeAtPace,
} from "./support/keys.js";
import { makePhotos, photoName } from "./support/photos.js";
import { createLibrary, importFolder, inLoupe } from "./support/steps.js";
import { AppWindow, until } from "./support/window.js";

const PHOTOS = 60;
const KEYS_A_SECOND = 10;

// Every way of culling in which a decision can take its photo out of what is shown. `fits` says
// which decisions, by the catalog's numbers, keep a photo in view.
const UNDECIDED = { name: "Undecided", filter: "ctrl+5", fits: (cull) => cull === 0 };
const PICKS = { name: "Picks", filter: "ctrl+2", fits: (cull) => cull === 1, before: "pick" };
const HIDDEN = { name: "rejects hidden", hideRejects: true, fits: (cull) => cull !== 3 };
const WAYS = [
  { ...UNDECIDED, decisions: "pxmxp" },
  { ...PICKS, decisions: "pxpmp" },
  { ...HIDDEN, decisions: "xpxmx" },
].flatMap((way) => [true, false].map((moveOn) => ({ ...way, moveOn, place: "loupe" })));
WAYS.push(
  ...[true, false].map((moveOn) => ({ ...HIDDEN, decisions: "xpxmx", moveOn, place: "grid" })),
);

async function storedCulls(app) {
  const query = {
    shoot_uid: null,
    cull: null,
    hide_rejects: false,
    sort: "capture",
    descending: false,
  };
  return until("the stored photos", async () => {
    const { token } = await app.invoke("catalog_grid_prepare", { query });
    const rows = await app.invoke("catalog_grid_window", {
      request: { token, offset: 0, limit: 500 },
    });
    return new Map(rows.map((photo) => [photo.id, photo.cull]));
  });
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
}

async function setMoveOn(app, wanted) {
  if ((await app.invoke("settings_auto_advance")) !== wanted) app.press("a");
  await until(
    "the move-on setting",
    async () => (await app.invoke("settings_auto_advance")) === wanted,
  );
}

test("every key decides the photo that was shown when it was pressed", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  const folder = await makePhotos(path.join(app.home, "Dunes"), { count: PHOTOS, width: 1200 });
  await createLibrary(app);
  await importFolder(app, folder);
  await inLoupe(app, photoName(0));

  for (const way of WAYS) {
    const moving = way.moveOn ? "moving on" : "staying put";
    await t.test(`${way.name}, ${moving}, in the ${way.place}`, async () => {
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

      const keys = [...way.decisions.repeat(4)].flatMap((key) =>
        way.moveOn ? [key] : [key, "Right"],
      );
      const planned = plannedCulls([...before.keys()], keys, {
        moveOn: way.moveOn,
        fits: way.fits,
      });
      const leaving = Object.keys(CULL_OF_KEY).filter((key) => !way.fits(CULL_OF_KEY[key]));
      await app.run(noteLingering, leaving);
      await typeAtPace(keys, 1000 / KEYS_A_SECOND);

      // The last writes may still be on their way.
      let astray = Number.POSITIVE_INFINITY;
      for (const end = Date.now() + 5000; astray > 0 && Date.now() < end; ) {
        astray = decisionsAstray(planned, before, await storedCulls(app));
      }
      assert.equal(astray, 0, `${astray} decisions went astray`);
      const lingered = await app.run(() => window.lingered);
      assert.deepEqual(lingered, [], "photos that a decision took out were still shown");
    });
  }
});

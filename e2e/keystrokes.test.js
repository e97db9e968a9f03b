import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { cullAtPace, FILTERED_WAYS } from "./support/keys.js";
import { makePhotos, photoName } from "./support/photos.js";
import { createLibrary, importFolder, inLoupe } from "./support/steps.js";
import { AppWindow } from "./support/window.js";

/** Opens a library in the loupe, and culls it in each of `ways` with `decisions` at 10 a second. */
async function cullEachWay(t, { ways, decisions, launch = {}, settleMs = undefined }) {
  const app = await AppWindow.launch(launch);
  t.after(() => app.dispose());
  const folder = await makePhotos(path.join(app.home, "Dunes"), {
    count: 2 * decisions + 1,
    width: 1200,
  });
  await createLibrary(app);
  await importFolder(app, folder);
  await inLoupe(app, photoName(0));

  for (const way of ways) {
    const moving = way.moveOn ? "moving on" : "staying put";
    await t.test(`${way.name}, ${moving}, in the ${way.place}`, async () => {
      const pace = { count: decisions, intervalMs: 100, settleMs };
      const { astray, lingered } = await cullAtPace(app, way, pace);
      assert.equal(astray, 0, `${astray} decisions went astray`);
      assert.deepEqual(lingered, [], "photos that a decision took out were still shown");
    });
  }
}

test("every key decides the photo that was shown when it was pressed", (t) =>
  cullEachWay(t, { ways: FILTERED_WAYS, decisions: 20 }));

// Staying put, a decision that takes its photo out is followed by a step over the next, so the
// keys go through the rows read ahead twice as fast, and each takes the catalog's list with it.
test("so it does however slowly the catalog reads its list of photos", (t) =>
  cullEachWay(t, {
    ways: FILTERED_WAYS.filter((way) => !way.moveOn && way.name !== "Picks"),
    decisions: 120,
    launch: { slowCalls: { prefix: "catalog_grid_", ms: 1000 } },
    settleMs: 60_000,
  }));

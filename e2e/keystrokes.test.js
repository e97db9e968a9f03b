import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { cullAtPace, FILTERED_WAYS } from "./support/keys.js";
import { makePhotos, photoName } from "./support/photos.js";
import { createLibrary, importFolder, inLoupe } from "./support/steps.js";
import { AppWindow } from "./support/window.js";

const DECISIONS = 20;

test("every key decides the photo that was shown when it was pressed", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  const folder = await makePhotos(path.join(app.home, "Dunes"), {
    count: 2 * DECISIONS + 1,
    width: 1200,
  });
  await createLibrary(app);
  await importFolder(app, folder);
  await inLoupe(app, photoName(0));

  for (const way of FILTERED_WAYS) {
    const moving = way.moveOn ? "moving on" : "staying put";
    await t.test(`${way.name}, ${moving}, in the ${way.place}`, async () => {
      const { astray, lingered } = await cullAtPace(app, way, {
        count: DECISIONS,
        intervalMs: 100,
      });
      assert.equal(astray, 0, `${astray} decisions went astray`);
      assert.deepEqual(lingered, [], "photos that a decision took out were still shown");
    });
  }
});

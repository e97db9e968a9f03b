import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { makePhotos, photoName } from "./support/photos.js";
import { createLibrary, gridShows, importFolder, inLoupe } from "./support/steps.js";
import { AppWindow } from "./support/window.js";

async function typeInMenu(app, text) {
  app.press("ctrl+k");
  await app.find(".command-menu input:focus");
  app.type(text);
}

test("a search leads to photos that can be culled", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  await createLibrary(app);
  await importFolder(app, await makePhotos(path.join(app.home, "Fjord"), { count: 3 }));
  await app.sees("Imported “Fjord”");

  await t.test("a name is found and decided", async () => {
    await typeInMenu(app, `"${photoName(1)}`);
    await app.sees("Unclosed quote");
    app.type('"');
    await app.sees("Search for");
    app.press("Return");
    await gridShows(app, ["unflagged"]);
    app.press("Return");
    await inLoupe(app, photoName(1));
    const back = await app.run(() => document.querySelector(".loupe-back")?.textContent);
    assert.equal(back, `Results for “"${photoName(1)}"”`);
    app.press("p", "Escape");
    await app.find('[aria-label="Picks: 1"]');
  });

  await t.test("results keep their place from one decision to the next", async () => {
    await typeInMenu(app, "shoot:fjord");
    await app.sees("Search for “shoot:fjord”");
    app.press("Return");
    await gridShows(app, ["unflagged", "pick", "unflagged"]);
    app.press("End", "x");
    await app.find('[aria-label="Rejects: 1"]');
    app.press("m");
    await app.find('[aria-label="Maybes: 1"]');
    await gridShows(app, ["unflagged", "pick", "maybe"]);
  });
});

import path from "node:path";
import { test } from "node:test";
import { makePhotos, photoName } from "./support/photos.js";
import { createLibrary, gridShows, importFolder, inLoupe } from "./support/steps.js";
import { AppWindow, until } from "./support/window.js";

const DECIDED = ["pick", "reject", "pick", "maybe", "reject", "pick"];

test("from a folder to a culled shoot", async (t) => {
  let app = await AppWindow.launch();
  t.after(() => app.dispose());
  const folder = await makePhotos(path.join(app.home, "Fjord"), { count: DECIDED.length });

  await t.test("an import starts a pass", async () => {
    await createLibrary(app);
    await importFolder(app, folder);
    await inLoupe(app, photoName(0));
    await app.sees("1 of 6 seen");
  });

  await t.test("undo goes back to the photo, to decide it again", async () => {
    app.press("p", "x", "x", "ctrl+z");
    await app.find('[aria-label="Rejects: 1"]');
    await inLoupe(app, photoName(2));
    app.press("p");
    await inLoupe(app, photoName(3));
  });

  await t.test("zoom shows the original's pixels", async () => {
    app.press("z");
    const status = await app.find('.zoom-status[data-detail="full"]');
    await until("100%", async () => (await status.getText()) === "100%");
    app.press("Escape");
    await app.gone(".deep-zoom");
  });

  await t.test("the last decision finishes the pass", async () => {
    app.press("m", "x", "p");
    await app.sees("You picked 3 of 6 photos.");
    app.press("Return");
    await app.sees("Cull again");
  });

  await t.test("after a restart the window opens on the shoot, with every decision", async () => {
    await app.quit();
    app = await AppWindow.launch({ home: app.home });
    // Only a shoot's header offers to cull it again.
    await app.sees("Cull again");
    await gridShows(app, DECIDED);
  });

  await t.test("a selection is removed, and brought back with its decisions", async () => {
    app.press("Home", "shift+Right", "Delete");
    await app.sees("Remove 2 photos from the library?");
    app.press("Return");
    await gridShows(app, DECIDED.slice(2));
    app.press("ctrl+z");
    await gridShows(app, DECIDED);
  });

  await t.test("the picks go to a new shoot", async () => {
    app.press("ctrl+2");
    await gridShows(app, ["pick", "pick", "pick"]);
    app.press("ctrl+a", "s");
    await app.click("New shoot");
    await app.find('input[aria-label="Shoot name"]:focus');
    app.type("Keepers");
    app.press("Return");
    await app.sees("Keepers");
    await app.find('[aria-label="All: 3"]');
  });
});

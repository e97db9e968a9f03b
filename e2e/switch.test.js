import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { makePhotos } from "./support/photos.js";
import { beginNewLibrary, createLibrary, gridShows, importFolder } from "./support/steps.js";
import { AppWindow, until } from "./support/window.js";

const COUNT = 30;
const TRASHED = 10;
const untouched = (count) => Array.from({ length: count }, () => "unflagged");

test("another library opening", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  const { home } = app;
  const folder = await makePhotos(path.join(home, "Coast"), { count: COUNT, width: 1200 });
  const trash = path.join(home, ".local/share/Trash/files");
  let first;

  await t.test("keeps a Trash and decisions to the library they were meant for", async () => {
    await createLibrary(app);
    await importFolder(app, folder);
    await app.sees(`1 of ${COUNT} seen`);
    app.press("Escape");
    await (await app.find('.sidebar-row[data-kind="shoot"]')).click();
    await gridShows(app, untouched(COUNT));
    first = (await app.invoke("library_status")).opening;

    app.press("Home", ...Array(TRASHED - 1).fill("shift+Right"), "ctrl+Delete");
    await app.sees(`Move ${TRASHED} photos to the Trash?`);
    await app.click("Move to Trash");
    await beginNewLibrary(app, "Vorlen Library", "Second");
    app.press("p", "x", "Right", "p");
    await app.find('[aria-label="Library: Second"]');
    await app.sees("Bring in your first photos");
    await assert.rejects(
      app.invoke("catalog_set_cull", { request: { image_ids: ["12"], cull: "reject" } }, first),
      /library_changed/,
    );
  });

  await t.test("finds the first as the Trash left it", async () => {
    assert.equal(fs.readdirSync(trash).length, TRASHED);
    await app.click("Library: Second");
    await app.click("Open another library…");
    await app.chooseFolder(path.join(home, "Vorlen Library"));
    await app.find('[aria-label="Library: Vorlen Library"]');
    await (await app.find('.sidebar-row[data-kind="shoot"]')).click();
    await gridShows(app, untouched(COUNT - TRASHED));
    await until("the rest of the photos", () => fs.readdirSync(folder).length === COUNT - TRASHED);
  });
});

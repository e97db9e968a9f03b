import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { createLibrary } from "./support/steps.js";
import { AppWindow } from "./support/window.js";

test("a library", async (t) => {
  let app = await AppWindow.launch();
  t.after(() => app.dispose());
  const { home } = app;
  const moved = path.join(home, "Moved");

  async function restartAfter(change) {
    await app.quit();
    change();
    app = await AppWindow.launch({ home });
  }

  await t.test("is created, and reopens after a restart", async () => {
    await createLibrary(app);
    await restartAfter(() => {});
    await app.find('[aria-label="Library: Vorlen Library"]');
  });

  await t.test("can be located after its folder was moved", async () => {
    await restartAfter(() => fs.renameSync(path.join(home, "Vorlen Library"), moved));
    await app.sees("is not where it was");
    await app.click("Locate the library");
    await app.chooseFolder(moved);
    await app.find('[aria-label="Library: Moved"]');
  });

  await t.test(
    "with a ruined catalog is left untouched, and opens once that is mended",
    async () => {
      const catalog = path.join(moved, "catalog.sqlite");
      const ruin = "This is no database. ".repeat(500);
      await restartAfter(() => {
        fs.renameSync(catalog, `${catalog}.kept`);
        fs.writeFileSync(catalog, ruin);
      });
      await app.sees("“Moved” could not be opened");
      assert.equal(fs.readFileSync(catalog, "utf8"), ruin);

      fs.renameSync(`${catalog}.kept`, catalog);
      await app.click("Try again");
      await app.find('[aria-label="Library: Moved"]');
    },
  );

  await t.test("gives way to a new one", async () => {
    await app.click("Library: Moved");
    await app.click("Create a library…");
    await app.click("Create library");
    await app.find('[aria-label="Library: Vorlen Library"]');
  });
});

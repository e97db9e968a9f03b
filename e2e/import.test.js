import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { makePhotos, photoName } from "./support/photos.js";
import { createLibrary, gridShows } from "./support/steps.js";
import { AppWindow, until } from "./support/window.js";

/** So many small photos that an import of them takes some seconds, long enough to be stopped. */
async function manyPhotos(folder, count) {
  const kinds = 8;
  const originals = await makePhotos(`${folder}-originals`, { count: kinds, width: 160 });
  fs.mkdirSync(folder, { recursive: true });
  for (let index = 0; index < count; index++) {
    const original = path.join(originals, photoName(index % kinds));
    fs.copyFileSync(original, path.join(folder, `DSC_${index}.jpg`));
  }
  return folder;
}

async function startImport(app, folder) {
  await app.drop(folder);
  await app.find('[role="dialog"] [type="submit"]:enabled');
  app.press("Return");
  await app.gone('[role="dialog"]');
}

/** Nobody, root included, can move a file out of a folder marked immutable. */
const setImmutable = (folder, on) => execFileSync("chattr", [on ? "+i" : "-i", folder]);

test("a folder dropped before a library is open is taken up once one is", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  const early = path.join(app.home, "Early");
  await makePhotos(early, { count: 2 });
  await app.sees("Create a library");
  await app.drop(early);
  await createLibrary(app);
  await app.sees("2 photo files");
  await app.find('[role="dialog"] [type="submit"]:enabled');
});

test("importing by dropping a folder, stopping imports, and a Trash that fails", async (t) => {
  const app = await AppWindow.launch();
  const dropped = path.join(app.home, "Dropped");
  t.after(async () => {
    setImmutable(dropped, false);
    await app.dispose();
  });
  await createLibrary(app);
  const big = await manyPhotos(path.join(app.home, "Big"), 20_000);

  await t.test("a dropped folder opens the import sheet, though its program is slow", async () => {
    await makePhotos(dropped, { count: 3 });
    await app.drop(dropped, { slowSeconds: 1 });
    await app.sees("3 photo files");
    await app.find('[role="dialog"] [type="submit"]:enabled');
    app.press("Return");
    await gridShows(app, ["unflagged", "unflagged", "unflagged"]);
  });

  await t.test(
    "a photo that cannot go to the Trash stays, and goes once that is mended",
    async () => {
      setImmutable(dropped, true);
      app.press("Home", "ctrl+Delete");
      await app.sees("Move 1 photo to the Trash?");
      await app.click("Move to Trash");
      await app.sees("1 photo could not be moved to the Trash");
      await app.find(`[role="dialog"] li`);
      setImmutable(dropped, false);
      await app.click("Try again");
      await gridShows(app, ["unflagged", "unflagged"]);
      await app.sees("1 photo moved to the Trash");
      const trashed = path.join(app.home, ".local/share/Trash/files", photoName(0));
      if (!fs.existsSync(trashed)) throw new Error("The photo is not in the Trash");
    },
  );

  await t.test("a cancelled import can be discarded", async () => {
    await startImport(app, big);
    await app.click("Cancel");
    await app.find(`.job[data-stage="stopped"]`);
    await app.click("Discard…");
    await app.sees("It can no longer be resumed.");
    await app.click("Discard");
    await app.gone(".job");
  });

  await t.test("a cancelled import can be resumed, and goes on to the end", async () => {
    await startImport(app, big);
    await app.click("Cancel");
    await app.find(`.job[data-stage="stopped"]`);
    await app.click("Resume");
    await app.sees("Imported “Big”");
    await app.gone(".job");
  });

  await t.test("an import with problems keeps its row until it is dismissed", async () => {
    const folder = await makePhotos(path.join(app.home, "Damaged"), { count: 2 });
    fs.writeFileSync(path.join(folder, "IMG_9999.jpg"), "not a photo");
    // The import before this one started a pass, and job rows are in the frame, beside the grid.
    app.press("Escape");
    await app.gone(".loupe");
    await startImport(app, folder);
    await app.click("Review 1 problem");
    await app.sees("IMG_9999.jpg");
    app.press("Escape");
    await (await app.find('.job [aria-label="Dismiss"]')).click();
    await app.gone(".job");
  });
});

test("after ten imports with problems, the rows of those the job table dropped go, and the rest can be dismissed", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  await createLibrary(app);
  const rowTitles = () =>
    app.run(() => [...document.querySelectorAll(".job strong")].map((title) => title.textContent));
  for (let trip = 1; trip <= 10; trip++) {
    const folder = await makePhotos(path.join(app.home, `Trip ${trip}`), { count: 2, width: 400 });
    fs.writeFileSync(path.join(folder, "IMG_9999.jpg"), "not a photo");
    await startImport(app, folder);
    await until(`the row of Trip ${trip}`, async () =>
      (await rowTitles()).includes(`Trip ${trip}`),
    );
  }
  // The native side keeps the last eight finished jobs.
  await until("the first two rows to go", async () => (await rowTitles())[0] === "Trip 3");
  assert.equal((await rowTitles()).length, 8);
  await (await app.find('.job [aria-label="Dismiss"]')).click();
  await until("the dismissed row to go", async () => (await rowTitles())[0] === "Trip 4");
});

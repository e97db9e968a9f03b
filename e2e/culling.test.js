import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { makePhotos, photoName } from "./support/photos.js";
import { createLibrary, gridShows, importFolder, inLoupe } from "./support/steps.js";
import { AppWindow, until } from "./support/window.js";

const DECIDED = ["pick", "reject", "pick", "maybe", "reject", "pick"];
const SHOTS = process.env.VORLEN_E2E_SHOTS;
const shot = (app, name) => SHOTS && app.screenshot(path.join(SHOTS, `${name}.png`));

/** How many notices are shown, and how many of them lie over the open dialog. */
function noticesOverDialog() {
  const dialog = document.querySelector('[role="dialog"]').getBoundingClientRect();
  const notices = [...document.querySelectorAll(".toasts li")].map((notice) =>
    notice.getBoundingClientRect(),
  );
  const over = notices.filter(
    (notice) =>
      notice.top < dialog.bottom &&
      dialog.top < notice.bottom &&
      notice.left < dialog.right &&
      dialog.left < notice.right,
  );
  return { shown: notices.length, over: over.length };
}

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

  await t.test("a notice stays clear of a dialog opened beneath it", async () => {
    await app.resize(1280, 800);
    for (const place of ["grid", "loupe"]) {
      if (place === "loupe") app.press("Return");
      await app.find(place === "loupe" ? ".loupe" : ".grid");
      app.press("r");
      // Held under the pointer, it stays for as long as the check takes.
      const notice = await app.find(".toasts li");
      await app.driver.actions().move({ origin: notice, duration: 0 }).perform();
      app.press("question");
      await app.sees("Keyboard shortcuts");
      const { shown, over } = await app.run(noticesOverDialog);
      if (shown === 0 || over > 0) {
        throw new Error(`In the ${place}, ${over} of ${shown} notices lie over the dialog`);
      }
      app.press("Escape");
      await app.gone('[role="dialog"]');
      await (await app.find('.toasts [aria-label="Dismiss"]')).click();
      await app.gone(".toasts li");
    }
  });
});

test("K in the grid keeps the photo under the cursor and rejects the rest of its burst", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  await createLibrary(app);
  // Four frames a second apart, and a photo taken hours after them.
  const folder = await makePhotos(path.join(app.home, "Burst"), {
    count: 4,
    width: 1200,
    secondsApart: 1,
    burst: true,
  });
  await makePhotos(folder, {
    count: 1,
    width: 1200,
    prefix: "ALONE_",
    firstShot: Date.UTC(2024, 4, 18, 9),
  });
  await importFolder(app, folder);
  await app.sees("1 of 5 seen");
  app.press("Escape");
  await app.gone(".loupe");
  await gridShows(app, Array(5).fill("unflagged"));
  const cursorOn = () => document.querySelector(".tile[data-cursor]")?.textContent;
  const shootFacts = () =>
    document.querySelector('.sidebar-row[data-kind="shoot"] .sidebar-facts')?.textContent;

  app.press("Home", "Right", "k");
  await gridShows(app, ["reject", "pick", "reject", "reject", "unflagged"]);
  await until("the shoot to count its pick", async () =>
    (await app.run(shootFacts))?.endsWith("1"),
  );
  await shot(app, "grid-burst-kept");
  // The photo shot alone is no frame of a burst, and K says so.
  app.press("End", "k");
  await app.sees("This photo is not one frame of a burst");

  // The undo of the burst's K goes back to the frame it kept.
  app.press("ctrl+z");
  await gridShows(app, Array(5).fill("unflagged"));
  // The shoot's sums in the sidebar are those of the grid as soon as the grid has them.
  assert.doesNotMatch(await app.run(shootFacts), /\d$/, "a pick is still counted");
  await until("the cursor on the kept frame", async () =>
    (await app.run(cursorOn))?.includes(photoName(1)),
  );
  await shot(app, "grid-burst-undone");
});

test("All photos comes back after a restart as it was left, laid out as the quit kept it", async (t) => {
  let app = await AppWindow.launch();
  t.after(() => app.dispose());
  await createLibrary(app);
  await app.invoke("settings_cull_after_import_set", { enabled: false });
  await importFolder(app, await makePhotos(path.join(app.home, "Harbour"), { count: 4 }));
  await app.click("All photos");
  await gridShows(app, Array(4).fill("unflagged"));
  app.press("Home", "p", "End", "x");
  const left = ["pick", "unflagged", "unflagged", "reject"];
  await gridShows(app, left);

  const kept = path.join(app.home, ".local/share/app.vorlen.desktop-v2/grid-layouts");
  const quitting = Date.now();
  await app.quit();
  const layouts = fs.readdirSync(kept).map((name) => fs.statSync(path.join(kept, name)));
  assert.equal(layouts.length, 1, "one library, one layout");
  // The opening kept the empty library's seconds before; the file's clock is coarser than ours.
  assert.ok(
    layouts[0].mtimeMs >= quitting - 200,
    "the layout with the decisions is kept at the quit",
  );

  app = await AppWindow.launch({ home: app.home });
  await app.sees("All photos");
  await gridShows(app, left);
  await app.find('[aria-label="Rejects: 1"]');
});

import path from "node:path";
import { test } from "node:test";
import { makePhotos } from "./support/photos.js";
import { createLibrary, importFolder } from "./support/steps.js";
import { AppWindow, makeHome } from "./support/window.js";

const COUNT = 220;
const TRASHED = 200;

test("culling beside a move to the Trash on a slow drive", async (t) => {
  const home = makeHome();
  const photos = path.join(home, "Share");
  await makePhotos(photos, { count: COUNT, width: 600, painted: 60 });
  const app = await AppWindow.launch({ home, slow: { folder: photos, ms: 2 } });
  t.after(() => app.dispose());

  await createLibrary(app);
  await importFolder(app, photos);
  await app.sees(`1 of ${COUNT} seen`);
  app.press("Escape");
  await (await app.find('.sidebar-row[data-kind="shoot"]')).click();
  await app.find(`[aria-label="All: ${COUNT}"]`);

  await t.test("a decision lands while the move runs, and an undo waits for it", async () => {
    // Made before the move, which ends its undo.
    app.press("End", "p");
    await app.find('[aria-label="Picks: 1"]');
    app.press("Home", ...Array(TRASHED - 1).fill("shift+Right"), "ctrl+Delete");
    await app.sees(`Move ${TRASHED} photos to the Trash?`);
    await app.click("Move to Trash");
    // The reject moves on to the last photo, the pick.
    app.press("End", "Left", "x");
    await app.find('[aria-label="Rejects: 1"]');
    await app.sees(`Moving ${TRASHED} photos to the Trash…`);
    app.press("ctrl+z", "ctrl+z");
  });

  await t.test("a removal asked for meanwhile can be undone once the move is done", async () => {
    // The undos are still waiting, so the cursor is still on the pick.
    app.press("Delete");
    await app.sees("Remove 1 photo from the library?");
    await app.sees(`Moving ${TRASHED} photos to the Trash…`);
    app.press("Return");
    await app.sees(`${TRASHED} photos moved to the Trash`);
    // The first undo took back the reject made during the move; the second found nothing, since
    // the pick made before the move can no longer be undone.
    await app.sees("Nothing to undo here");
    await app.sees("1 photo removed");
    await app.find(`[aria-label="All: ${COUNT - TRASHED - 1}"]`);
    await app.find('[aria-label="Rejects: 0"]');
    app.press("ctrl+z");
    await app.find(`[aria-label="All: ${COUNT - TRASHED}"]`);
    await app.find('[aria-label="Picks: 1"]');
  });
});

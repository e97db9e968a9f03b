import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { makePhotos } from "./support/photos.js";
import { createLibrary } from "./support/steps.js";
import { AppWindow, makeHome, until } from "./support/window.js";

const SHOTS = process.env.VORLEN_E2E_SHOTS;
const SETTLE_MS = 500;

test("a quit during a copy asks first, and the copy goes on for one who stays", async (t) => {
  const home = makeHome();
  const folder = await makePhotos(path.join(home, "Shoot"), { count: 12 });
  const app = await AppWindow.launch({ home, slow: { folder, ms: 150 } });
  t.after(() => app.dispose());
  await createLibrary(app);
  app.press("ctrl+i");
  await app.chooseFolder(folder);
  await app.click("Copy to the library");
  const submit = '[role="dialog"] [type="submit"]:enabled';
  await until("the sheet to offer the copy", async () =>
    app.run((css) => document.querySelector(css)?.textContent === "Copy", submit),
  );
  await app.run((css) => document.querySelector(css).click(), submit);
  // The first copy asks where copies go.
  const shows = (text) => app.run((wanted) => document.body.textContent.includes(wanted), text);
  await until(
    "the copy to begin, or to ask where copies go",
    async () => (await shows("Use this location")) || shows("Copying"),
  );
  if (await shows("Use this location")) await app.click("Use this location");
  await app.sees("Copying");

  app.press("ctrl+q");
  await app.sees("Photos are still being copied off the folder");
  await app.sees("it holds the only copy of the rest");
  if (SHOTS) {
    await sleep(SETTLE_MS); // Past the dialog's fade.
    await app.screenshot(path.join(SHOTS, "quit-during-copy.png"));
  }
  await app.click("Keep Vorlen open");
  await app.sees("12 files copied and verified");
  assert.ok(app.running);
  await app.quit();
});

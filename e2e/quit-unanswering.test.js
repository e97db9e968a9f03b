// A quit while a card or a share stops answering part-way through a copy off the card.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { makeCard } from "./support/card.js";
import { makeHangingDrive } from "./support/hang.js";
import { makePhotos } from "./support/photos.js";
import { createLibrary, importFolder } from "./support/steps.js";
import { AppWindow, makeHome, until } from "./support/window.js";

const SHOTS = process.env.VORLEN_E2E_SHOTS;
const SETTLE_MS = 500;

// A copy that has waited this long on its card without a word is told as not answering.
const SILENCE_MS = 120_000;

test("a quit while a card stops answering part-way through its copy asks first, and says to keep the card as it is", async (t) => {
  const home = makeHome();
  let app;
  const card = await makeCard(home);
  t.after(async () => {
    card.dispose();
    await app?.dispose();
  });
  card.insert();
  await makePhotos(path.join(card.root, "DCIM/100CANON"), { count: 12, width: 1200 });
  card.pull();
  app = await AppWindow.launch({ home, env: card.env, slow: { folder: card.root, ms: 40 } });
  await createLibrary(app);
  card.insert();
  await until(
    "the card to be read",
    () => app.run(() => document.body.textContent.includes("12 photo files")),
    90_000,
  );
  await app.click("Copy");
  await app.sees("In folders like");
  await app.click("Use this location");
  const copied = () => app.run(() => /Copying [1-9]/.test(document.body.textContent));
  await until("some of the card to be copied", copied);
  card.hang();
  await until(
    "the copy to say that the card does not answer",
    () => app.run(() => document.body.textContent.includes("The card does not answer;")),
    SILENCE_MS + 30_000,
  );

  app.press("ctrl+q");
  await app.sees("Photos are still being copied off the card");
  await app.sees("The card does not answer now.");
  await app.sees(
    "Until it has finished, keep the card as it is: it holds the only copy of the rest.",
  );
  if (SHOTS) {
    await sleep(SETTLE_MS);
    await app.screenshot(path.join(SHOTS, "quit-while-card-does-not-answer.png"));
  }
  await app.click("Keep Vorlen open");
  assert.ok(app.running);
  card.answer();
  await app.sees("12 files copied and verified");
  await app.quit();
});

test("a card's copy held up by the share that holds the library's copies of its photos names that share, in its row and in the quit's question, and an import elsewhere goes past it", async (t) => {
  const home = makeHome();
  let app;
  const card = await makeCard(home, { label: "HARBOUR" });
  const share = makeHangingDrive(path.join(home, "Share"));
  t.after(async () => {
    card.dispose();
    share.dispose();
    await app?.dispose();
  });
  // The card's photos were brought in before, from a copy of them on the share.
  card.insert();
  const camera = await makePhotos(path.join(card.root, "DCIM/100CANON"), {
    count: 6,
    width: 1200,
  });
  const kept = path.join(home, "Share", "Harbour");
  fs.cpSync(camera, kept, { recursive: true });
  card.pull();
  app = await AppWindow.launch({ home, env: card.env });
  await createLibrary(app);
  await importFolder(app, kept, { inPlace: true });
  await app.sees("1 of 6 seen");
  app.press("Escape");
  await app.gone(".slide");

  // The copy proves each photo the same as the library's by reading the share, which hangs.
  share.hang();
  card.insert();
  await app.sees("6 photo files seem to be in your library already");
  await app.click("Copy");
  await app.sees("In folders like");
  await app.click("Use this location");
  await app.sees("Copying");
  // A cancel that the copy cannot heed tells what it waits on sooner than its silence does.
  await (await app.find('.job [aria-label="Cancel"]')).click();
  await app.sees(
    "The drive “Share”, which holds photos of the library, does not answer; the import ends when it answers or is disconnected",
  );

  app.press("ctrl+q");
  await app.sees("Photos are still being copied off the card");
  await app.sees("The drive “Share”, which holds photos of the library, does not answer now.");
  const question = () => app.run(() => document.querySelector('[role="dialog"]')?.textContent);
  assert.doesNotMatch(await question(), /The card does not answer/);
  if (SHOTS) {
    await sleep(SETTLE_MS);
    await app.screenshot(path.join(SHOTS, "quit-while-library-share-does-not-answer.png"));
  }
  await app.click("Keep Vorlen open");

  // An import that does not reach the share runs while the copy waits for it.
  const elsewhere = await makePhotos(path.join(home, "Elsewhere"), { count: 2, prefix: "ELS_" });
  await importFolder(app, elsewhere);
  await app.sees("2 photos added");
  if (SHOTS) {
    await sleep(SETTLE_MS);
    await app.screenshot(path.join(SHOTS, "import-past-library-share.png"));
  }
  share.answer();
  await app.sees("Import cancelled");
  await app.quit();
});

import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { makeCard } from "./support/card.js";
import { makePhotos } from "./support/photos.js";
import { chooseInMenu, createLibrary, gridShows, importFolder } from "./support/steps.js";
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
  await app.sees("it goes on from there once you choose Resume");
  await app.sees("it holds the only copy of the rest");
  // The copy goes on while the question stands, and so do its figures.
  const words = () => app.run(() => document.querySelector('[role="dialog"]')?.textContent);
  const asked = await words();
  await until("the question's figures to move on", async () => (await words()) !== asked);
  if (SHOTS) {
    await sleep(SETTLE_MS); // Past the dialog's fade.
    await app.screenshot(path.join(SHOTS, "quit-during-copy.png"));
  }
  await app.click("Keep Vorlen open");
  await app.sees("12 files copied and verified");
  assert.ok(app.running);
  await app.quit();
});

test("a quit with a copy and a hand-off under way names both, and says to keep the card as it is", async (t) => {
  const home = makeHome();
  // The card, the shoot and the editor's folder lie below one folder whose every call is slow, so
  // that both jobs are still under way when the question is asked.
  const slowed = path.join(home, "Slow");
  fs.mkdirSync(slowed);
  let app;
  const card = await makeCard(slowed, { label: "FERRY" });
  t.after(async () => {
    card.dispose();
    await app?.dispose();
  });
  card.insert();
  await makePhotos(path.join(card.root, "DCIM/100CANON"), {
    count: 6,
    width: 1200,
    firstShot: Date.UTC(2024, 5, 2, 9),
  });
  card.pull();
  const shoot = await makePhotos(path.join(slowed, "Shoot"), { count: 12 });
  const editor = path.join(slowed, "Editor");
  fs.mkdirSync(editor);
  app = await AppWindow.launch({ home, env: card.env, slow: { folder: slowed, ms: 40 } });
  await createLibrary(app);
  await importFolder(app, shoot);
  await app.sees("1 of 12 seen");
  app.press("Escape");
  await app.gone(".slide");
  await (await app.find('.sidebar-row[data-kind="shoot"]')).click();
  await app.find(".tile");
  app.press("ctrl+a", "p");
  await gridShows(app, Array(12).fill("pick"));
  await app.click("Hand off");
  await app.click("Package");
  await app.click("Choose folder");
  await app.chooseFolder(editor);
  await app.sees("12 of 12 picks");
  await app.click("Start hand-off");
  await app.find('.job[data-stage="working"]');
  // A card that comes while a sheet is open is offered in a toast instead.
  await app.gone('[role="dialog"]');

  card.insert();
  await app.sees("6 photo files");
  await app.click("Copy");
  await app.sees("In folders like");
  await app.click("Use this location");
  await until("some of the card to be copied", () =>
    app.run(() => /Copying [1-9]/.test(document.body.textContent)),
  );
  card.hang();

  app.press("ctrl+q");
  await app.sees("2 jobs are still under way");
  await app.sees("Photos are still being copied off the card");
  await app.sees(
    "Until it has finished, keep the card as it is: it holds the only copy of the rest.",
  );
  await app.sees("The hand-off of “Shoot” is still under way");
  // The card's warning comes first, rather than after the hand-off's words.
  const told = await app.run(() =>
    [...document.querySelectorAll('[role="dialog"] .quit-job')].map((job) => job.textContent),
  );
  assert.match(told[0], /^Photos are still being copied off the card\./);
  assert.match(told[1], /^The hand-off of “Shoot” is still under way\./);
  if (SHOTS) {
    await sleep(SETTLE_MS);
    await app.screenshot(path.join(SHOTS, "quit-during-copy-and-handoff.png"));
  }
  await app.click("Keep Vorlen open");
  assert.ok(app.running);
  card.answer();
  await app.sees("6 files copied and verified");
  // The copy's end may open a pass on its photos, over the rows, which is left.
  const handedOff = async () => {
    if (await app.run(() => !!document.querySelector(".slide"))) app.press("Escape");
    return app.run(() => document.body.textContent.includes("12 files written and verified"));
  };
  await until("the hand-off to end", handedOff, 60_000);
  await app.quit();
});

test("a quit during a hand-off asks first, and the relaunch offers to resume it before what ended well", async (t) => {
  const home = makeHome();
  const folder = await makePhotos(path.join(home, "Shoot"), { count: 12 });
  let app = await AppWindow.launch({ home, slow: { folder, ms: 100 } });
  t.after(() => app.dispose());
  await createLibrary(app);
  await importFolder(app, folder);
  await app.find(".tile");
  app.press("ctrl+a", "p");
  await gridShows(app, Array(12).fill("pick"));

  await app.click("Hand off");
  await app.click("Package");
  const editor = path.join(home, "Editor");
  fs.mkdirSync(editor);
  await app.click("Choose folder");
  await app.chooseFolder(editor);
  await app.sees("12 of 12 picks");
  await app.click("Start hand-off");
  await app.find('.job[data-stage="working"]');

  app.press("ctrl+q");
  await app.sees("The hand-off of");
  await app.sees("is still under way");
  await app.sees("it goes on from there once you choose Resume");
  if (SHOTS) {
    await sleep(SETTLE_MS);
    await app.screenshot(path.join(SHOTS, "quit-during-handoff.png"));
  }
  // The window goes with the click, which WebDriver would take for a failure.
  app.press("shift+Tab", "Return");
  await until("the application to exit", () => !app.running);
  await app.stop();
  const written = fs.readdirSync(editor).filter((name) => !name.startsWith("."));
  assert.ok(
    written.length < 12,
    `the quit stopped the hand-off, yet ${written.length} were written`,
  );

  app = await AppWindow.launch({ home });
  await app.sees("Stopped after");
  // Its card comes first, above any of work that ended well.
  const first = await app.run(() => document.querySelector(".job .job-title")?.textContent);
  assert.match(first, /^Hand-off of/);
  await chooseInMenu(app, "Resume hand-off", "Resume hand-off");
  await app.sees("12 files written and verified");
  await app.quit();
});

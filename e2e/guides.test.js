import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import sharp from "sharp";
import { makePhotos, photoName } from "./support/photos.js";
import { createLibrary, importFolder, inLoupe } from "./support/steps.js";
import { AppWindow, until } from "./support/window.js";

const checklistTitle = (app) =>
  app.run(() => document.querySelector(".checklist-title")?.textContent ?? "");

async function checklistSays(app, text) {
  await until(`the checklist to say “${text}”`, async () => (await checklistTitle(app)) === text);
}

test("a new user is led to a first hand-off", async (t) => {
  let app = await AppWindow.launch();
  t.after(() => app.dispose());
  const shoot = await makePhotos(path.join(app.home, "Harbour"), { count: 5 });
  const last = path.join(shoot, photoName(4));
  await sharp(last).resize(300).tiff().toFile(path.join(shoot, "IMG_0005.NEF"));
  fs.rmSync(last);

  await t.test("the empty library shows the first step, and no sample it cannot get", async () => {
    await createLibrary(app);
    await checklistSays(app, "Getting started · 0 of 3");
    await app.sees("becomes a shoot");
    const offered = await app.run(() => document.body.textContent.includes("sample photos"));
    assert.equal(offered, false);
    await app.click("Got it");
    await app.gone(".tip");
  });

  await t.test("an import ticks off the first step", async () => {
    await importFolder(app, shoot);
    await app.sees("1 of 5 seen"); // Culling starts by itself, in the loupe.
    app.press("Escape");
    await checklistSays(app, "Getting started · 1 of 3");
  });

  await t.test("decisions and a hand-off tick off the rest", async () => {
    app.press("c");
    await inLoupe(app, photoName(0));
    app.press("p", "x", "p", "m", "p");
    await app.click("Hand off…");
    await app.sees("Sidecars will be added beside your originals.");
    await app.click("Allow writing there");
    await app.click("Start hand-off");
    await app.sees("1 of 1 file written.");
    app.press("Escape");
    await checklistSays(app, "You are all set");
  });

  await t.test("what was answered stays answered after a restart", async () => {
    await app.click("Hide the steps");
    await app.gone(".checklist ol");
    await app.quit();
    app = await AppWindow.launch({ home: app.home });
    await checklistSays(app, "You are all set");
    await app.gone(".checklist ol");
    await app.click("Close the checklist");
    await app.gone(".checklist");
    const guides = JSON.parse(
      fs.readFileSync(
        path.join(app.home, ".local/share/app.vorlen.desktop-v2/guides.json"),
        "utf8",
      ),
    );
    assert.equal(guides.launches, 2);
    assert.equal(guides.checklistHidden, true);
    assert.equal(guides.guides.start_import.state, "completed");
  });
});

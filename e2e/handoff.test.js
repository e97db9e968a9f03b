import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import sharp from "sharp";
import { makeHeldShare } from "./support/hang.js";
import { makePhotos, photoName } from "./support/photos.js";
import { createLibrary, importFolder, inLoupe } from "./support/steps.js";
import { AppWindow, until } from "./support/window.js";

const SHOTS = process.env.VORLEN_E2E_SHOTS;
const RAW = "IMG_0005.NEF";
const PICKS = [photoName(0), photoName(2), RAW];
const visibleFiles = (folder) => fs.readdirSync(folder).filter((name) => !name.startsWith("."));

test("handing off a culled shoot", async (t) => {
  let app = await AppWindow.launch();
  t.after(() => app.dispose());
  const shoot = await makePhotos(path.join(app.home, "Fjord"), { count: 5 });
  // A sidecar needs no more of a RAW file than that it is a TIFF with a maker's extension.
  const last = path.join(shoot, photoName(4));
  await sharp(last).resize(300).tiff().toFile(path.join(shoot, RAW));
  fs.rmSync(last);

  async function openSheet(target) {
    await app.gone('[role="dialog"]');
    app.press("ctrl+e");
    await app.click(target);
  }
  async function chooseNewFolder(name) {
    const folder = path.join(app.home, name);
    fs.mkdirSync(folder);
    await app.click("Choose folder");
    await app.chooseFolder(folder);
    return folder;
  }
  async function finishes(outcome) {
    await app.click("Start hand-off");
    await app.sees(outcome);
    await (await app.find('.job [aria-label="Dismiss"]')).click();
  }

  await t.test("the end of a pass leads to sidecars for Lightroom", async () => {
    await createLibrary(app);
    await importFolder(app, shoot);
    await app.sees("1 of 5 seen");
    await inLoupe(app, photoName(0));
    app.press("p", "x", "p", "m", "p");
    await app.click("Hand off…");
    await app.sees("Sidecars will be added beside your originals.");
    await app.click("Allow writing there");
    await finishes("1 of 1 file written.");
    assert.match(fs.readFileSync(path.join(shoot, "IMG_0005.xmp"), "utf8"), /<xmp:Rating>5</);
  });

  await t.test("Selects are made inside the shoot", async () => {
    await openSheet("Selects");
    await app.sees("Copies will be added inside the shoot’s folder.");
    await app.click("Allow writing there");
    await finishes("4 files written and verified.");
    assert.deepEqual(visibleFiles(path.join(shoot, "Selects")), [...PICKS, "IMG_0005.xmp"]);
  });

  await t.test("a new preset makes JPEGs of its size", async () => {
    await app.click("Rejects");
    await app.find('.tile[data-cull="reject"]');
    await app.gone('.tile[data-cull="pick"]');
    await (await app.find(".tile")).click();
    app.press("ctrl+shift+e");
    await app.click("JPEGs");
    await app.click("New preset");
    await (await app.find('[aria-label="Name"]')).sendKeys("Web");
    await app.click("Save preset");
    await app.sees("2048 px long edge");
    const folder = await chooseNewFolder("Web");
    await finishes("1 file written and verified.");
    assert.equal((await sharp(path.join(folder, "IMG_0002-web-v1.jpg")).metadata()).width, 2048);
  });

  await t.test("a package whose name was taken is retried after a restart", async () => {
    await openSheet("Package");
    const folder = await chooseNewFolder("Editor");
    await app.sees("3 of 3 picks · 4 files");
    fs.writeFileSync(path.join(folder, photoName(0)), "got there first");
    await app.click("Start hand-off");
    await app.sees("Not finished. 3 of 4 files written.");

    await app.quit();
    fs.rmSync(path.join(folder, photoName(0)));
    app = await AppWindow.launch({ home: app.home });
    await app.click("Show report");
    await app.sees("Another file took its name");
    await app.click("Retry");
    await app.sees("4 files written and verified.");
    for (const name of PICKS) {
      assert.ok(
        fs.readFileSync(path.join(folder, name)).equals(fs.readFileSync(path.join(shoot, name))),
      );
    }
  });
});

const orientation = (file) =>
  execFileSync("exiftool", ["-s3", "-EXIF:Orientation", file]).toString().trim();

test("Selects of rotated photos say that the copies need their decisions, and then carry the turns", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  const shoot = await makePhotos(path.join(app.home, "Harbour"), { count: 3 });
  await createLibrary(app);
  await importFolder(app, shoot);
  await app.sees("Press C to cull this shoot");
  app.press("c");
  await app.sees("1 of 3 seen");
  await inLoupe(app, photoName(0));
  // Turned half round and picked, a quarter turn and a maybe, then one as it was taken.
  await app.press("bracketright", "bracketright", "p", "bracketright", "m", "p");
  await app.click("Hand off…");
  await app.click("Selects");
  await app.click("Picks and maybes");
  await app.sees("2 photos are rotated here, but Selects copy the files unchanged");
  if (SHOTS) await app.screenshot(path.join(SHOTS, "selects-rotated.png"));
  await app.click("Embed in the copies");
  const told = () => document.body.textContent.includes("rotated here");
  await until("the notice to go", async () => !(await app.run(told)));
  await app.click("Allow writing there");
  await app.click("Start hand-off");
  await app.sees("3 files written and verified.");

  const selects = path.join(shoot, "Selects");
  assert.deepEqual(
    [0, 1, 2].map((index) => orientation(path.join(selects, photoName(index)))),
    ["Rotate 180", "Rotate 90 CW", orientation(path.join(shoot, photoName(2)))],
  );
});

// Adds a folder to the library as an import of it would, while the library is closed.
const ADD_ROOT = `
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("INSERT INTO roots (uid, kind, path, label) VALUES (?, 'import', ?, 'Share')",
           ("01a2c000-0000-7000-8000-000000000001", sys.argv[2]))
db.commit()
`;

// The choice of a Package's folder looks at every folder of the library, to keep the files clear of
// the originals: one on a share whose server holds every call is judged by its stored path once
// its drive has not answered in time, and the folder chosen on the local disk is taken.
test("a Package's folder is chosen while a share that holds another folder of the library hangs", async (t) => {
  let app = await AppWindow.launch();
  const home = app.home;
  const share = await makeHeldShare(path.join(home, "Share"));
  t.after(async () => {
    await share.dispose();
    await app.dispose();
  });
  const shoot = await makePhotos(path.join(home, "Fjord"), { count: 2 });
  await createLibrary(app);
  await importFolder(app, shoot);
  await app.sees("Press C to cull this shoot");
  await app.quit();
  execFileSync("python3", [
    "-c",
    ADD_ROOT,
    path.join(home, "Vorlen Library", "catalog.sqlite"),
    path.join(home, "Share"),
  ]);

  app = await AppWindow.launch({ home });
  await (await app.find('.sidebar-row[data-kind="shoot"]')).click();
  await app.sees("Press C to cull this shoot");
  share.hold();
  app.press("ctrl+e");
  await app.click("Package");
  const folder = path.join(home, "Outbox");
  fs.mkdirSync(folder);
  await app.click("Choose folder");
  await app.chooseFolder(folder);
  const chosen = Date.now();
  const shows = () => document.querySelector('[role="dialog"]')?.textContent.includes("Outbox");
  await until("the sheet to show the chosen folder", () => app.run(shows), 20_000);
  const took = Date.now() - chosen;
  t.diagnostic(`the chosen folder showed after ${took} ms`);
  assert.ok(took < 8_000, `the chosen folder showed after ${took} ms`);
});

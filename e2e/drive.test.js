import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { makeDrive } from "./support/drive.js";
import { makeHangingDrive } from "./support/hang.js";
import { createLibrary, importFolder, inLoupe, storedPhotos } from "./support/steps.js";
import { AppWindow, makeHome, until } from "./support/window.js";

const SHOTS = process.env.VORLEN_E2E_SHOTS;
const PHOTOS = path.join(import.meta.dirname, "../../shared/photos/cameras");

// A window with a library on a drive that can be pulled, a shoot of six photos open and the first
// one picked.
async function pickOnDrive(t) {
  const drive = makeDrive();
  t.after(() => drive.dispose());
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  const shot = (name) => SHOTS && app.screenshot(path.join(SHOTS, `${name}.png`));
  // The banner's own Try again: a list that could not be read offers one too.
  const retrySaving = async () => {
    const inBanner = () =>
      [...document.querySelectorAll(".notice-banner button")].find(
        (button) => button.textContent.trim() === "Try again",
      );
    await (await until("the banner's Try again", () => app.run(inBanner))).click();
  };

  const photos = path.join(app.home, "Photos");
  fs.mkdirSync(photos);
  for (const name of fs.readdirSync(PHOTOS).sort().slice(0, 6)) {
    fs.copyFileSync(path.join(PHOTOS, name), path.join(photos, name));
  }
  await app.click("Create a library");
  await app.click("Change…");
  await app.chooseFolder(drive.root);
  await app.click("Create library");
  await app.sees("Bring in your first photos");
  await importFolder(app, photos);
  await app.sees("1 of 6 seen");
  app.press("Escape");
  await (await app.find('.sidebar-row[data-kind="shoot"]')).click();
  app.press("Home", "p");
  await app.find('[aria-label="Picks: 1"]');
  return { app, drive, shot, retrySaving };
}

test("a library whose drive is pulled while deciding", async (t) => {
  const { app, drive, shot, retrySaving } = await pickOnDrive(t);

  await t.test("keeps what could not be saved while the drive is away", async () => {
    // As a while after the import, once the system has written it out: what a pulled drive
    // had not been given yet is lost, as the catalog's last commits may be.
    execFileSync("sync");
    drive.pull();
    app.press("Right", "x");
    await app.sees("1 decision is not saved.");
    // The count shows the reject that waits, unless the list was read again while the drive was
    // away, and says in its place that it could not be read.
    const keptOrUnread = () =>
      !!document.querySelector('[aria-label="Rejects: 1"]') ||
      document.body.textContent.includes("The photos could not be read");
    await until("the reject to be counted", () => app.run(keptOrUnread));
    await shot("drive-pulled");
    await retrySaving();
    await app.sees("1 decision is not saved.");
  });

  await t.test("saves it with Try again once the drive is back", async () => {
    drive.plugBack();
    await retrySaving();
    await app.gone(".notice-banner");
    // A list that could not be read while the drive was away is read again once the decision is
    // saved; until then no photo is under the cursor to decide.
    await app.find(".grid[aria-activedescendant]");
    app.press("p");
    await app.find('[aria-label="Picks: 2"]');
    await app.find('[aria-label="Rejects: 1"]');
    const picksInSidebar = () =>
      document.querySelector('.sidebar-row[data-kind="shoot"] .sidebar-facts')?.textContent;
    const banner = () => document.querySelector(".notice-banner")?.textContent;
    // A count that stays behind says what it showed, and whether the pick was saved at all.
    await until("the sidebar to count both picks", async () => {
      const facts = await app.run(picksInSidebar);
      if (facts?.endsWith("2")) return true;
      const unsaved = await app.run(banner);
      throw new Error(`The sidebar shows ${JSON.stringify(facts)}; ${unsaved ?? "no banner"}`);
    });
    await shot("drive-back");
  });

  await t.test("and the library holds it after a restart", async () => {
    await app.quit();
    const again = await AppWindow.launch({ home: app.home });
    t.after(() => again.stop());
    await (await again.find('.sidebar-row[data-kind="shoot"]')).click();
    await again.find('[aria-label="Picks: 2"]');
    await again.find('[aria-label="Rejects: 1"]');
    await again.quit();
  });
});

// A library whose one shoot of twelve photos lies on a drive that can be made to hang, with none
// of their previews kept, so that each must be made from an original on the drive.
async function shootOnHangingDrive(t) {
  const home = makeHome();
  const drive = makeHangingDrive(path.join(home, "Hung"));
  t.after(() => drive.dispose());
  const photos = path.join(home, "Hung", "Photos");
  // The drive's calls on the photos themselves are slow; those on their folder are not, so that
  // the folder is found at once.
  const day = path.join(photos, "Day");
  fs.mkdirSync(day, { recursive: true });
  const names = fs.readdirSync(PHOTOS).sort().slice(0, 12);
  for (const name of names) fs.copyFileSync(path.join(PHOTOS, name), path.join(day, name));
  const first = await AppWindow.launch({ home });
  t.after(() => first.dispose());
  await createLibrary(first);
  await importFolder(first, photos);
  await first.sees(`1 of ${names.length} seen`);
  await first.quit();
  // None of its previews is kept, so each must be made from an original on the drive.
  const stores = execFileSync("find", [
    home,
    "-type",
    "d",
    "-name",
    "previews",
    "-not",
    "-path",
    `${photos}*`,
  ]);
  for (const store of stores.toString().trim().split("\n").filter(Boolean)) {
    fs.rmSync(store, { recursive: true, force: true });
  }
  return { home, drive, day, names };
}

/** How many tiles say `words` in place of their photo. */
const saying = (words) =>
  [...document.querySelectorAll(".tile .thumb-failed")].filter((tile) =>
    tile.textContent.includes(words),
  ).length;
const failed = () => document.querySelectorAll(".tile .thumb-failed").length;
const shown = () => document.querySelectorAll('.tile .thumb[data-loaded="true"]').length;

test("tiles whose drive hangs say so, and show their photos once it answers", async (t) => {
  const { home, drive, day, names } = await shootOnHangingDrive(t);
  // So that the drive stops answering once the library is open and before the photos' previews
  // are made again.
  const app = await AppWindow.launch({ home, slow: { folder: day, ms: 1000 } });
  t.after(() => app.dispose());
  drive.hang();
  const shot = (name) => SHOTS && app.screenshot(path.join(SHOTS, `${name}.png`));
  await (await app.find('.sidebar-row[data-kind="shoot"]')).click();
  const all = async (probe, ...args) => (await app.run(probe, ...args)) === names.length;
  // Two reads hold the drive; the others are refused once it has not answered for a while, and the
  // two ask again.
  await until(
    "every tile to say that its drive does not answer",
    () => all(saying, "The original's drive does not answer"),
    60_000,
  );
  await shot("drive-hangs");
  // The loupe says so as well, of the photo on show.
  app.press("c");
  const onShow = () =>
    document.querySelector('.slide[aria-hidden="false"] .thumb:last-child .thumb-failed')
      ?.textContent;
  await until("the loupe to say so", async () =>
    (await app.run(onShow))?.includes("The original's drive does not answer"),
  );
  await shot("loupe-drive-hangs");
  // And so does the magnifier, which has neither a kept preview nor the original to show, rather
  // than call the file one that no picture can be made of: once, in the loupe's own card, which
  // shows through it.
  app.press("z");
  const statusShown = () => document.querySelector(".zoom-status")?.textContent ?? null;
  await until("the magnifier to settle without a status", async () => {
    await app.find('.deep-zoom[data-ready="false"]');
    return (await app.run(statusShown)) === null;
  });
  assert.ok((await app.run(onShow))?.includes("The original's drive does not answer"));
  await shot("magnifier-drive-hangs");
  app.press("Escape");
  await app.gone(".deep-zoom");
  app.press("Escape");
  await app.gone(".slide");

  drive.answer();
  await until(
    "every tile to show its photo",
    async () => (await app.run(saying, "does not answer")) === 0 && all(shown),
    60_000,
  );
  await shot("drive-answers");
});

/** The window on the shoot of `names`, with what a test of its tiles needs. */
async function openShoot(t, home, names) {
  const app = await AppWindow.launch({ home });
  t.after(() => app.dispose());
  const shot = (name) => SHOTS && app.screenshot(path.join(SHOTS, `${name}.png`));
  await (await app.find('.sidebar-row[data-kind="shoot"]')).click();
  const all = async (probe, ...args) => (await app.run(probe, ...args)) === names.length;
  const sayAllTheyWait = () =>
    until("every tile to say that its drive does not answer", () =>
      all(saying, "The original's drive does not answer"),
    );
  // Once the drive answers, with no other step.
  const showAll = async () => {
    await until(
      "every tile to show its photo",
      async () => (await app.run(failed)) === 0 && all(shown),
      60_000,
    );
    await app.gone(".notice-banner");
  };
  return { app, shot, all, sayAllTheyWait, showAll };
}

test("a drive that hangs before the library opens says so, and shows its photos once it answers", async (t) => {
  const { home, drive, names } = await shootOnHangingDrive(t);
  drive.hang();
  const { app, shot, sayAllTheyWait, showAll } = await openShoot(t, home, names);
  await app.sees("“Hung” does not answer. This shoot’s photos show once it does.");
  await sayAllTheyWait();
  // The folder too, in the sidebar.
  await app.sees("Not answering");
  const banner = () => document.querySelector(".notice-banner")?.textContent ?? "";
  assert.doesNotMatch(await app.run(banner), /not connected|Look again|Locate/);
  await shot("drive-hung-at-start");

  // Looking for the folder again gives up on its drive, and says so in the drive's name.
  await (await app.find('.sidebar-row[data-kind="folder"]')).click();
  await app.click("Look again");
  await app.sees("“Hung” does not answer.");
  await app.sees("This folder’s photos show once it does.");
  await app.sees("Not answering");
  await shot("drive-hung-look-again");

  drive.answer();
  await showAll();
  await shot("drive-hung-at-start-answers");
});

test("a folder whose drive was away at the opening, and hangs once it is back, shows its photos once it answers", async (t) => {
  const { home, drive, names } = await shootOnHangingDrive(t);
  await drive.pull();
  const { app, shot, all, sayAllTheyWait, showAll } = await openShoot(t, home, names);
  await until("every tile to say that its original is out of reach", () =>
    all(saying, "The original is out of reach"),
  );

  // Back, but hanging when the folder is looked for again from the banner.
  drive.plugBack();
  drive.hang();
  const lookAgain = () =>
    [...document.querySelectorAll(".notice-banner button")].find(
      (button) => button.textContent.trim() === "Look again",
    );
  await (await until("the banner's Look again", () => app.run(lookAgain))).click();
  await app.sees("“Hung” does not answer.");
  await app.sees("This folder’s photos show once it does.");
  // Told as waiting on the drive now, rather than as not connected.
  await app.sees("“Hung” does not answer. This shoot’s photos show once it does.");
  await sayAllTheyWait();
  await shot("drive-back-hung-look-again");

  // Once it answers, the photos come without another Look again.
  drive.answer();
  await showAll();
  await shot("drive-back-hung-answers");
});

// What another program reading the catalog sees, which a commit shows before it is on the drive.
const COUNT = `
import sqlite3, sys
print(sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True).execute(sys.argv[2]).fetchone()[0])
`;

test("a decision that the pulled drive never got", async (t) => {
  const { app, drive, shot, retrySaving } = await pickOnDrive(t);
  const library = fs.readdirSync(drive.root).find((name) => name !== "lost+found");
  const catalog = path.join(drive.root, library, "catalog.sqlite");
  const rejects = () =>
    Number(
      execFileSync("python3", ["-c", COUNT, catalog, "SELECT COUNT(*) FROM images WHERE cull = 3"]),
    );

  // The pick is written out; the reject that follows is committed, but only to the system's cache,
  // when the drive goes.
  execFileSync("sync");
  app.press("Right", "x");
  await until("the reject to be committed", () => rejects() === 1);
  drive.pull();
  app.press("Right", "p");
  await app.sees("1 decision is not saved.");
  drive.plugBack();
  await retrySaving();
  await app.sees("The library's drive came back without your last decision");
  await app.find('[aria-label="Picks: 2"]');
  assert.equal(rejects(), 0);
  await shot("drive-back-without-a-decision");

  await app.click("Make it again");
  await app.find('[aria-label="Rejects: 1"]');
  const told = () => document.body.textContent.includes("came back without");
  await until("the notice to go", async () => !(await app.run(told)));
  assert.equal(rejects(), 1);
  await shot("decision-made-again");
});

test("a drive ejected while its folder is browsed, and mounted again", async (t) => {
  const drive = makeDrive({ asDrive: true });
  t.after(() => drive.dispose());
  const name = path.basename(drive.root);
  const photos = path.join(drive.root, "Photos");
  fs.mkdirSync(photos);
  const names = fs.readdirSync(PHOTOS).sort().slice(0, 6);
  for (const file of names) fs.copyFileSync(path.join(PHOTOS, file), path.join(photos, file));
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  const shot = (image) => SHOTS && app.screenshot(path.join(SHOTS, `${image}.png`));
  await createLibrary(app);
  await importFolder(app, photos, { inPlace: true });
  await app.sees(`1 of ${names.length} seen`);
  app.press("Escape");
  await (await app.find('.sidebar-row[data-kind="shoot"]')).click();
  await until(
    "every tile to show its photo",
    async () => (await app.run(shown)) === names.length,
    60_000,
  );
  const away = `This shoot’s folder has moved, or “${name}” is not connected.`;

  await t.test("lets the drive go, so that it can be ejected", async () => {
    // As a user would, once the photos are on screen; the system refuses while a file is open.
    let refused;
    await until(
      "the drive to be ejected",
      () => {
        refused = drive.eject();
        if (refused) throw new Error(refused);
        return true;
      },
      15_000,
    );
    await app.sees(away);
    await shot("drive-ejected");
  });

  await t.test("and takes it up again by itself, saying so, once it is back", async () => {
    drive.mountAgain();
    await app.sees(`“${name}” is connected again`);
    const told = (words) => document.body.textContent.includes(words);
    await until("the shoot to be told as there", async () => !(await app.run(told, away)));
    app.press("Home", "c");
    await inLoupe(app, names[0]);
    await shot("drive-back");
  });
});

test("a folder of the library on an external drive, chosen again", async (t) => {
  const drive = makeDrive({ asDrive: true });
  t.after(() => drive.dispose());
  const folder = path.join(drive.root, "Archive", "2023 Iceland");
  fs.mkdirSync(folder, { recursive: true });
  const names = fs.readdirSync(PHOTOS).sort().slice(0, 6);
  for (const file of names.slice(0, 4)) {
    fs.copyFileSync(path.join(PHOTOS, file), path.join(folder, file));
  }
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  const shot = (image) => SHOTS && app.screenshot(path.join(SHOTS, `${image}.png`));
  await createLibrary(app);
  await importFolder(app, folder, { inPlace: true });
  await app.sees("4 photos added");

  await t.test("after photos were added to it, brings them in where they are, once", async () => {
    for (const file of names.slice(4)) {
      fs.copyFileSync(path.join(PHOTOS, file), path.join(folder, file));
    }
    await importFolder(app, folder);
    await until("the new photos to come in", async () => {
      return (await storedPhotos(app)).length === names.length;
    });
    const stored = (await storedPhotos(app)).map((photo) => photo.filename);
    assert.deepEqual([...stored].sort(), names);
    const files = fs.readdirSync(folder).filter((file) => !file.startsWith("."));
    assert.deepEqual(files.sort(), names, "the photos stay where they are");
    await shot("library-folder-chosen-again");
    app.press("Escape");
    // Into the shoot that holds the folder's photos, not a second one of its name.
    const shoots = () =>
      [...document.querySelectorAll('.sidebar-row[data-kind="shoot"] .sidebar-shoot')].map(
        (row) => row.textContent,
      );
    await until("one shoot to hold every photo of the folder", async () => {
      const rows = await app.run(shoots);
      if (rows.length === 1 && rows[0].startsWith(`2023 Iceland${names.length} photos`)) {
        return true;
      }
      throw new Error(`The sidebar shows ${JSON.stringify(rows)}`);
    });
  });

  await t.test("the top of its drive, mounted elsewhere, is not copied as new photos", async () => {
    await until(
      "the drive to be ejected",
      () => {
        const refused = drive.eject();
        if (refused) throw new Error(refused);
        return true;
      },
      15_000,
    );
    const top = drive.mountElsewhere();
    await app.gone('[role="dialog"]');
    app.press("ctrl+i");
    await app.chooseFolder(top);
    const submit = await app.find('[role="dialog"] [type="submit"]:enabled');
    await submit.click();
    await app.click("Use this location");
    await app.sees(
      "This folder holds a folder of your library that has moved here with its drive.",
    );
    await shot("moved-drive-not-copied");
    assert.equal((await storedPhotos(app)).length, names.length);
  });
});

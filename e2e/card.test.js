import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { makeCard } from "./support/card.js";
import { makePhotos, photoName } from "./support/photos.js";
import {
  chooseInMenu,
  createLibrary,
  importFolder,
  inLoupe,
  storedPhotos,
} from "./support/steps.js";
import { AppWindow, makeHome, until } from "./support/window.js";

const SHOTS = process.env.VORLEN_E2E_SHOTS;
const SETTLE_MS = 500;
// Longer than the card watch waits between two looks when it is told of no change.
const WATCHED_MS = 3500;

function photosIn(folder) {
  const names = fs.readdirSync(folder, { recursive: true }).filter((name) => name.endsWith(".jpg"));
  return names.sort().map((name) => fs.readFileSync(path.join(folder, name)));
}

/** A card that holds `count` photos, taken out again; it goes, and then `app()`, when `t` ends. */
async function cardOf(t, home, count, width, app) {
  const card = await makeCard(home);
  t.after(() => {
    card.dispose();
    return app()?.dispose();
  });
  card.insert();
  await makePhotos(path.join(card.root, "DCIM/100CANON"), { count, width });
  const originals = photosIn(card.root);
  card.pull();
  return { card, originals };
}

test("a card is noticed, copied with a backup, and ejected once nothing holds it", async (t) => {
  const home = makeHome();
  let app;
  const { card, originals } = await cardOf(t, home, 4, 1200, () => app);
  const backup = path.join(home, "Backup");
  fs.mkdirSync(backup);

  app = await AppWindow.launch({ home, env: card.env });
  await createLibrary(app);
  card.insert();
  await app.sees("4 photo files");
  await app.click("Make a backup copy");
  await app.chooseFolder(backup);
  await app.find('[aria-label="Change the backup folder"]');
  await app.click("Copy");
  await app.sees("In folders like");
  await app.click("Use this location");

  await app.sees("4 files copied and verified");
  assert.deepEqual(photosIn(path.join(home, "Pictures/Vorlen")), originals);
  assert.deepEqual(photosIn(backup), originals);

  // A program that works in the card's folder keeps it from being ejected, and the card stays.
  const holder = spawn("sleep", ["600"], { cwd: card.root, stdio: "ignore" });
  t.after(() => holder.kill());
  await app.click("Eject card");
  await app.sees("Another app is using the card. Close it and eject again.");
  assert.deepEqual(photosIn(card.root), originals);
  holder.kill();
  await once(holder, "exit");

  await app.click("Eject card");
  await app.sees("The card can be taken out.");
  assert.deepEqual(fs.readdirSync(card.root), []);

  // A page loaded afresh, as after a switch of library, knows that the card is out.
  await app.run(() => location.reload());
  await app.sees("The card can be taken out.");
  const offersEject = () =>
    [...document.querySelectorAll("button")].some((button) => button.textContent === "Eject card");
  assert.equal(await app.run(offersEject), false);
});

test("a card attached while the page loads is offered once it is up", async (t) => {
  const home = makeHome();
  let app;
  const { card } = await cardOf(t, home, 2, 800, () => app);

  app = await AppWindow.launch({ home, env: card.env });
  await createLibrary(app);
  // The page loads again, as after a switch of library, and the card comes meanwhile.
  await app.driver.navigate().refresh();
  card.insert();
  await app.sees("2 photo files");
});

test("a card of one day with strays of another year is filed under its day, and a photo without a capture time says so", async (t) => {
  const home = makeHome();
  let app;
  const card = await makeCard(home);
  t.after(() => {
    card.dispose();
    return app?.dispose();
  });
  card.insert();
  const dcim = path.join(card.root, "DCIM");
  await makePhotos(path.join(dcim, "100CANON"), { count: 4, width: 1200 });
  const old = { count: 3, width: 1200, firstShot: Date.UTC(2002, 9, 7, 10), prefix: "OLD_" };
  await makePhotos(path.join(dcim, "101CANON"), old);
  const scan = path.join(dcim, "102CANON", "SCAN_0001.jpg");
  await makePhotos(path.dirname(scan), { count: 1, width: 1200, dated: false, prefix: "SCAN_" });
  const written = new Date(Date.UTC(2024, 4, 18, 12));
  fs.utimesSync(scan, written, written);
  card.pull();

  app = await AppWindow.launch({ home, env: { ...card.env, TZ: "UTC" } });
  const shot = (name) => SHOTS && app.screenshot(path.join(SHOTS, `${name}.png`));
  await createLibrary(app);
  card.insert();
  await app.sees("8 photo files");
  await app.sees(
    "Taken 7 Oct 2002 – 18 May 2024; filed under 18 May 2024, the day most were taken.",
  );
  const name = await app.find('input[aria-label="Shoot name"]');
  assert.equal(await name.getAttribute("value"), "2024-05-18");
  await sleep(SETTLE_MS);
  await shot("card-span");
  await app.click("Copy");
  await app.sees("In folders like");
  await app.click("Use this location");
  await app.sees("8 files copied and verified");
  const library = path.join(home, "Pictures/Vorlen");
  const filed = fs
    .readdirSync(library, { recursive: true })
    .filter((file) => file.endsWith(".jpg"));
  assert.equal(filed.length, 8);
  assert.deepEqual(
    filed.filter((file) => !file.startsWith("2024/2024-05-18/")),
    [],
  );

  // The copy opens a pass on the loupe; back in the grid the details tell of the photo.
  await app.find(".loupe");
  app.press("Escape");
  await app.gone(".loupe");
  await (await app.find('.tile[aria-label^="SCAN_0001.jpg"]')).click();
  app.press("i");
  await app.sees("No capture time; file written 18 May 2024, 12:00");
  await shot("undated-details");

  // And so does the loupe's card of it.
  app.press("Return");
  await inLoupe(app, "SCAN_0001.jpg");
  app.press("i");
  await app.find(".photo-card");
  await app.sees("No capture time; file written 18 May 2024, 12:00");
  await shot("undated-loupe");
});

/**
 * Adds photos to the card made in `home` as a camera would, through a reader of its own that the
 * window does not watch; the card's own reader then reads it afresh.
 */
// A new library takes the two photos of the card, which is then pulled.
async function copyTwoAndPull(app, card) {
  await createLibrary(app);
  card.insert();
  await app.sees("2 photo files");
  await app.click("Copy");
  await app.sees("In folders like");
  await app.click("Use this location");
  await app.sees("2 files copied and verified");
  card.pull();
  await app.sees("The card has been taken out.");
}

async function shootOn(home, count, { formatted = false, firstShot } = {}) {
  const image = path.join(home, "card.img");
  const camera = fs.mkdtempSync(path.join(home, "camera-"));
  const device = execFileSync("losetup", ["--find", "--show", image]).toString().trim();
  execFileSync("mount.exfat-fuse", [device, camera]);
  try {
    if (formatted) fs.rmSync(path.join(camera, "DCIM"), { recursive: true });
    await makePhotos(path.join(camera, "DCIM/100CANON"), { count, width: 800, firstShot });
  } finally {
    execFileSync("umount", [camera]);
    execFileSync("losetup", ["--detach", device]);
  }
  for (const line of execFileSync("losetup", ["-j", image]).toString().trim().split("\n")) {
    execFileSync("blockdev", ["--flushbufs", line.split(":")[0]]);
  }
}

test("a card shot on and put in again tells what seems new on it, and asks before it is ejected", async (t) => {
  const home = makeHome();
  let app;
  const { card } = await cardOf(t, home, 2, 800, () => app);

  app = await AppWindow.launch({ home, env: card.env });
  await copyTwoAndPull(app, card);

  // Shot on in the camera without formatting, which keeps the card's serial number.
  await shootOn(home, 3);
  card.insert();
  await app.sees("2 files copied and verified at the time. The card is in again");
  await app.sees("3 photo files");
  if (SHOTS) await app.screenshot(path.join(SHOTS, "card-back.png"));
  await app.press("Escape");
  // Read on its way in, the card is known to hold a photo that is not in the library yet.
  await app.sees("1 photo file on it seems not to be in your library. Import it to copy it.");
  await app.click("Eject card");
  await app.sees("Eject the card?");
  if (SHOTS) await app.screenshot(path.join(SHOTS, "card-back-eject-asks.png"));
  await app.click("Cancel");
  await app.gone('[role="dialog"]');
  assert.ok(fs.readdirSync(card.root).length > 0, "the card stays in");
  await app.click("Eject card");
  await app.sees("Eject the card?");
  await app.click("Eject");
  await app.sees("Only what this copy brought was verified");
  await sleep(SETTLE_MS);
  if (SHOTS) await app.screenshot(path.join(SHOTS, "card-back-ejected.png"));
});

test("a card copied where a photo was deleted by hand brings a new photo, and the old one stays missing", async (t) => {
  const home = makeHome();
  let app;
  const { card } = await cardOf(t, home, 2, 800, () => app);
  app = await AppWindow.launch({ home, env: { ...card.env, TZ: "UTC" } });
  await copyTwoAndPull(app, card);
  const library = path.join(home, "Pictures/Vorlen");
  const deleted = fs
    .readdirSync(library, { recursive: true })
    .find((file) => file.endsWith("IMG_0001.jpg"));
  fs.rmSync(path.join(library, deleted));

  // Formatted and shot on later that day: the camera numbers its frames from 1 again.
  await shootOn(home, 1, { formatted: true, firstShot: Date.UTC(2024, 4, 18, 15) });
  card.insert();
  await app.sees("1 photo file");
  await app.click("Copy");
  await app.sees("1 file copied and verified");
  assert.ok(fs.existsSync(path.join(library, deleted)), "copied where the deleted one was");
  const photos = (await storedPhotos(app)).map((photo) => photo.filename);
  assert.equal(photos.length, 3, `a photo of its own beside the two: ${photos}`);
  await app.gone('[role="dialog"]');
  await sleep(SETTLE_MS);
  if (SHOTS) await app.screenshot(path.join(SHOTS, "card-where-deleted.png"));
});

/** Adds what a failing card leaves: a photo cut short, a file that is no photo, and real ones. */
function damageOn(folder) {
  const whole = fs.readFileSync(path.join(folder, photoName(0)));
  fs.writeFileSync(path.join(folder, "IMG_0901.jpg"), whole.subarray(0, 2000));
  fs.writeFileSync(path.join(folder, "IMG_0902.jpg"), "not a photo");
  const real =
    process.env.VORLEN_TEST_PHOTOS && path.join(process.env.VORLEN_TEST_PHOTOS, "damaged");
  for (const name of real ? fs.readdirSync(real) : []) {
    fs.copyFileSync(path.join(real, name), path.join(folder, name));
  }
  return fs.readdirSync(folder).length;
}

test("a card that held damaged files is ejected once its copy is verified, and a refusal says why", async (t) => {
  const home = makeHome();
  let app;
  const card = await makeCard(home);
  const twin = path.join(home, "Twin");
  const copy = path.join(home, "Copy");
  let copyDevice;
  t.after(() => {
    spawnSync("umount", ["--lazy", twin]);
    spawnSync("umount", ["--lazy", copy]);
    if (copyDevice) spawnSync("losetup", ["--detach", copyDevice]);
    card.dispose();
    return app?.dispose();
  });
  card.insert();
  const dcim = path.join(card.root, "DCIM/100CANON");
  await makePhotos(dcim, { count: 4, width: 1200 });
  const files = damageOn(dcim);
  card.pull();

  app = await AppWindow.launch({ home, env: card.env });
  const shot = (name) => SHOTS && app.screenshot(path.join(SHOTS, `${name}.png`));
  await createLibrary(app);
  card.insert();
  await app.sees(`${files} photo files`);
  await app.click("Copy");
  await app.sees("In folders like");
  await app.click("Use this location");
  await app.sees(`${files} files copied and verified`);
  await app.find(".loupe");
  app.press("Escape");
  await app.gone(".loupe");

  // The card's volume mounted a second time, as a file manager or a script may do: it is the same
  // card, so nothing new is offered, and ejecting would leave it mounted there.
  fs.mkdirSync(twin);
  execFileSync("mount", ["--bind", card.root, twin]);
  await sleep(WATCHED_MS);
  assert.equal(await app.run(() => document.querySelector('[role="dialog"]') === null), true);
  const toasts = () => document.querySelector(".toasts")?.textContent ?? "";
  // The row's Eject and the command menu's are refused alike, and say why in the same words.
  const refusedAlike = async (why, picture) => {
    const words = `Vorlen cannot be sure that ejecting is safe. ${why} Use your file manager.`;
    await app.click("Eject card");
    await app.sees(words);
    await sleep(SETTLE_MS);
    await shot(picture);
    await chooseInMenu(app, "Eject card", "Eject card");
    await app.gone(".command-menu");
    await until("the refusal's toast", async () => (await app.run(toasts)).includes(words));
    return words;
  };
  await refusedAlike("The card is mounted in more than one place.", "card-eject-refused");
  await sleep(SETTLE_MS);
  await shot("card-eject-refused-menu");
  execFileSync("umount", [twin]);

  // A copy of the card in a device of its own bears its id too, and could as well be the card.
  fs.copyFileSync(path.join(home, "card.img"), path.join(home, "copy.img"));
  copyDevice = execFileSync("losetup", ["--find", "--show", path.join(home, "copy.img")])
    .toString()
    .trim();
  fs.mkdirSync(copy);
  execFileSync("mount.exfat-fuse", [copyDevice, copy]);
  const shared = await refusedAlike(
    "Another mounted volume has the card's id.",
    "card-eject-refused-shared-id",
  );
  execFileSync("umount", [copy]);

  // Put right, the card is ejected from its row, and the menu's refusal gives way to that.
  await app.click("Eject card");
  await app.sees("The card can be taken out.");
  const told = await app.run(toasts);
  assert.ok(told.includes("The card can be taken out.") && !told.includes(shared), told);
  assert.deepEqual(fs.readdirSync(card.root), []);
  await sleep(SETTLE_MS);
  await shot("card-eject-after-damage");
});

test("a card chosen through Import… is copied as the card it is, and its row can bring it in again", async (t) => {
  const home = makeHome();
  let app;
  const { card, originals } = await cardOf(t, home, 2, 800, () => app);
  // In before the launch, so that the card watch does not offer it.
  card.insert();
  app = await AppWindow.launch({ home, env: card.env });
  await createLibrary(app);
  app.press("ctrl+i");
  await app.chooseFolder(card.root);
  await app.sees("Import from card");
  await app.click("Copy");
  await app.sees("In folders like");
  await app.click("Use this location");
  await app.sees("2 files copied and verified");
  assert.deepEqual(photosIn(path.join(home, "Pictures/Vorlen")), originals);

  // Beside its eject, the row brings the card in again; the sheet's hold on it goes with the sheet.
  if (SHOTS) await app.screenshot(path.join(SHOTS, "card-row-import-again.png"));
  await app.click("Import card");
  await app.sees("2 photo files seem to be in your library already.");
  await app.press("Escape");
  await app.gone('[role="dialog"]');
  await app.click("Eject card");
  await app.sees("The card can be taken out.");
  assert.deepEqual(fs.readdirSync(card.root), []);
});

test("a folder chosen within a card is copied, and its card ejected from its row or the command menu once asked", async (t) => {
  const home = makeHome();
  let app;
  const { card, originals } = await cardOf(t, home, 2, 800, () => app);
  card.insert();
  app = await AppWindow.launch({ home, env: card.env });
  await createLibrary(app);
  app.press("ctrl+i");
  await app.chooseFolder(path.join(card.root, "DCIM/100CANON"));
  await app.click("Copy");
  await app.sees("In folders like");
  await app.click("Use this location");
  await app.sees("2 files copied and verified");
  assert.deepEqual(photosIn(path.join(home, "Pictures/Vorlen")), originals);

  // The rest of the card was not looked at, so each way to eject it asks first.
  const asked = "Only the folder that was chosen was copied.";
  await app.click("Eject card");
  await app.sees(asked);
  if (SHOTS) await app.screenshot(path.join(SHOTS, "card-folder-eject-asks.png"));
  await app.click("Cancel");
  await app.gone('[role="dialog"]');
  assert.ok(fs.readdirSync(card.root).length > 0, "the card stays in");
  await chooseInMenu(app, "Eject card", "Eject card");
  await app.sees(asked);
  await app.click("Eject");
  await app.sees("The card can be taken out.");
  assert.deepEqual(fs.readdirSync(card.root), []);
});

test("a card copied twice keeps the view when nothing new comes, and its rows agree on its eject", async (t) => {
  const home = makeHome();
  let app;
  const { card } = await cardOf(t, home, 2, 800, () => app);
  card.insert();
  app = await AppWindow.launch({ home, env: card.env });
  await createLibrary(app);
  app.press("ctrl+i");
  await app.chooseFolder(card.root);
  await app.click("Copy");
  await app.sees("In folders like");
  await app.click("Use this location");
  await app.sees("2 files copied and verified");

  // In the shoot that the copy made, a copy that the estimate says brings nothing stays there.
  await (await app.find('.sidebar-row[data-kind="shoot"]')).click();
  const title = () => document.querySelector(".header-title h1")?.textContent ?? "";
  const shoot = await until("the shoot to show", async () => {
    const shown = await app.run(title);
    return shown !== "All photos" && shown;
  });
  const ejects = () =>
    [...document.querySelectorAll("button")].filter((button) => button.textContent === "Eject card")
      .length;
  // The card would be filed under the day of its last copy's shoot, so it goes into that shoot.
  const into = () =>
    document.querySelector('[role="dialog"] [aria-label^="Into: "]')?.getAttribute("aria-label");
  await app.click("Import card");
  await app.sees("2 photo files seem to be in your library already.");
  await until(
    "the last copy's shoot to be offered",
    async () => (await app.run(into)) === `Into: ${shoot}`,
  );
  await app.click("Copy");
  await until("the second copy to be verified", async () => (await app.run(ejects)) === 2);
  const shoots = () => document.querySelectorAll('.sidebar-row[data-kind="shoot"]').length;
  assert.equal(await app.run(shoots), 1, "no second shoot of the same name");
  await sleep(SETTLE_MS);
  assert.equal(await app.run(title), shoot, "the view stayed in the shoot");

  // Either row's eject is the answer of both, and the card watch's next look changes neither.
  const said = (words) => document.body.textContent.split(words).length - 1;
  await app.click("Eject card");
  await until(
    "both rows to say the card can be taken out",
    async () => (await app.run(said, "The card can be taken out.")) === 2,
  );
  await sleep(WATCHED_MS);
  assert.equal(await app.run(said, "The card can be taken out."), 2);
  assert.equal(await app.run(said, "The card has been taken out."), 0);
  if (SHOTS) await app.screenshot(path.join(SHOTS, "card-rows-agree.png"));

  // Shot on at a later event, the card goes to a shoot of its own.
  await shootOn(home, 3, { firstShot: Date.UTC(2024, 6, 1, 12) });
  card.insert();
  await app.sees("3 photo files");
  await until("a new shoot to be offered", async () => (await app.run(into)) === "Into: New shoot");
  await app.find('[role="dialog"] input[value="2024-07-01"]');
});

test("a card read at another place is in again only until it is pulled from there", async (t) => {
  const home = makeHome();
  let app;
  const { card } = await cardOf(t, home, 2, 800, () => app);
  app = await AppWindow.launch({ home, env: card.env });
  await copyTwoAndPull(app, card);

  // Shot on, then mounted where a camera over USB is.
  await shootOn(home, 3);
  const camera = path.join(home, "CAMERA");
  card.insert(camera);
  await app.sees("3 photo files");
  await app.press("Escape");
  await app.sees("1 photo file on it seems not to be in your library. Import it to copy it.");
  card.pull(camera);
  await app.sees("The card has been taken out.");
  if (SHOTS) await app.screenshot(path.join(SHOTS, "card-pulled-from-camera.png"));
  const saysInAgain = () => document.body.textContent.includes("in again");
  assert.equal(await app.run(saysInAgain), false);
});

test("a card copied into a folder of the library at another place says so of that folder, and is copied once it is located", async (t) => {
  const home = makeHome();
  let app;
  const { card, originals } = await cardOf(t, home, 2, 800, () => app);
  app = await AppWindow.launch({ home, env: card.env });
  const shot = (name) => SHOTS && app.screenshot(path.join(SHOTS, `${name}.png`));
  await createLibrary(app);
  // The folder that the card is to be copied to was brought in, and has moved since.
  const archive = path.join(home, "Archive");
  await makePhotos(archive, {
    count: 1,
    width: 800,
    prefix: "OLD_",
    firstShot: Date.UTC(2023, 1, 1),
  });
  await importFolder(app, archive);
  await app.sees("Imported “Archive”");
  const moved = path.join(home, "Archive moved");
  fs.renameSync(archive, moved);

  card.insert();
  await app.sees("2 photo files");
  await app.click("Change where photos are copied");
  await app.chooseFolder(moved);
  await app.click("Copy");
  await app.sees(
    "The folder that photos are copied to is already in your library, at its old place.",
  );
  await sleep(SETTLE_MS);
  await shot("card-destination-elsewhere");
  // Located, with the card's sheet kept, the card is copied there.
  await app.click("Locate folder…");
  await app.chooseFolder(moved);
  await app.sees("Found “Archive moved”");
  await app.click("Copy");
  await app.sees("2 files copied and verified");
  assert.equal(photosIn(moved).length, originals.length + 1);
});

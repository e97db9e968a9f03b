import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { makePhotos } from "./support/photos.js";
import { beginNewLibrary, createLibrary, importFolder } from "./support/steps.js";
import { AppWindow, makeHome, until } from "./support/window.js";

const binFolder = process.env.VORLEN_BIN_DIR ?? path.join(import.meta.dirname, "../../build/bin");
const COUNT = 14;
// Each call to the share answers this long after it came, as on a share far away.
const SLOW_MS = 1500;
const SAMPLE_MS = 100;
const WATCH_MS = 6000;

/** Serves `source` at a mount of its own whose every call answers `delayMs` late. Takes root. */
function mountShare(source, mount, delayMs) {
  execFileSync(path.join(binFolder, "slow_share"), [source, mount, String(delayMs)], {
    stdio: "pipe",
  });
}

function unmount(mount) {
  for (let tries = 1; spawnSync("umount", [mount]).status !== 0; tries++) {
    if (tries === 20) {
      spawnSync("umount", ["--lazy", mount]);
      return;
    }
    execFileSync("sleep", ["0.25"]);
  }
}

/**
 * What the sidebar's folder row and its shoot's row say of the drive: "online", "offline",
 * "not_answering" or "missing", or null while a row is not shown.
 */
function rowStates() {
  const facts = document.querySelector('.sidebar-row[data-kind="folder"] .sidebar-facts');
  const said = { Offline: "offline", "Not answering": "not_answering", Missing: "missing" };
  const folder = facts ? (said[facts.textContent.trim()] ?? "online") : null;
  const row = document.querySelector('.sidebar-row[data-kind="shoot"]');
  const absent = row?.querySelector(".sidebar-absent")?.getAttribute("aria-label");
  let shoot = row ? "online" : null;
  if (absent?.includes("does not answer")) shoot = "not_answering";
  else if (absent?.includes("not connected")) shoot = "offline";
  else if (absent?.includes("no longer where")) shoot = "missing";
  else if (absent) shoot = absent;
  return { folder, shoot };
}

/** The rows' states every 100 ms for `forMs`; none while the page is loading again. */
async function watchRows(app, forMs) {
  const samples = [];
  const start = Date.now();
  for (let next = 0; next < forMs; next += SAMPLE_MS) {
    await sleep(Math.max(0, start + next - Date.now()));
    const states = await app.run(rowStates).catch(() => null);
    if (states) samples.push({ at: Date.now() - start, ...states });
  }
  return samples;
}

/** Fails on any sample in which both rows are shown and say two things of the one drive. */
function assertAgree(t, samples, when) {
  const changes = samples.filter(
    (sample, index) =>
      index === 0 ||
      sample.folder !== samples[index - 1].folder ||
      sample.shoot !== samples[index - 1].shoot,
  );
  t.diagnostic(changes.map(({ at, folder, shoot }) => `${at} ms ${folder}/${shoot}`).join(", "));
  const shown = samples.filter(({ folder, shoot }) => folder !== null && shoot !== null);
  assert.ok(shown.length > 0, `neither row was shown ${when}`);
  const apart = shown.filter(({ folder, shoot }) => folder !== shoot);
  const told = apart.map(({ at, folder, shoot }) => `${at} ms: folder ${folder}, shoot ${shoot}`);
  assert.deepEqual(told, [], `the rows disagreed ${when}`);
}

test("a folder on a slow share is told alike in its row and its shoot's", async (t) => {
  const home = makeHome();
  const source = await makePhotos(fs.mkdtempSync(path.join(os.tmpdir(), "vorlen-share-src-")), {
    count: COUNT,
    width: 1200,
  });
  const mount = fs.mkdtempSync(path.join(os.tmpdir(), "vorlen-share-"));
  let first;
  let app;
  // The windows end before the share is unmounted, which they may keep busy till then.
  t.after(async () => {
    await app?.dispose();
    await first?.dispose();
    unmount(mount);
    fs.rmSync(mount, { recursive: true, force: true });
    fs.rmSync(source, { recursive: true, force: true });
  });

  // Brought in while the share answers at once.
  mountShare(source, mount, 0);
  first = await AppWindow.launch({ home });
  await createLibrary(first);
  await importFolder(first, mount);
  await first.sees(`1 of ${COUNT} seen`);
  first.press("Escape");
  await first.find('.sidebar-row[data-kind="folder"]');
  await first.quit();

  // Mounted again, far away: a drive that this process has yet to see answer.
  unmount(mount);
  mountShare(source, mount, SLOW_MS);
  app = await AppWindow.launch({ home });

  await t.test("at a launch", async (t) => {
    assertAgree(t, await watchRows(app, WATCH_MS), "after the launch");
  });

  await t.test("after a switch to another library and back", async (t) => {
    await beginNewLibrary(app, "Vorlen Library", "Second");
    await app.find('[aria-label="Library: Second"]');
    await app.sees("Bring in your first photos");

    await app.click("Library: Second");
    await app.click("Open another library…");
    const back = (async () => {
      await app.chooseFolder(path.join(home, "Vorlen Library"));
      await app.find('[aria-label="Library: Vorlen Library"]');
    })();
    // From before the library is chosen, through the chooser, to a while after it has opened.
    const [samples] = await Promise.all([watchRows(app, 2 * WATCH_MS), back]);
    assertAgree(t, samples, "after the switch back");
    // The share answers, slowly: it ends told as there in both.
    await until("both rows to say the share is there", async () => {
      const { folder, shoot } = await app.run(rowStates);
      return folder === "online" && shoot === "online";
    });
  });
});

// Measures the real window for window_bench, and writes its figures as JSON:
//
//   node bench/window.js SMALL_LIBRARY LARGE_LIBRARY FIGURES_FILE [all|start]
//
// With `start`, only the launches are measured, and the small library is not needed.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import {
  cullAtPace,
  decisionsAstray,
  FILTERED_WAYS,
  plannedCulls,
  storedCulls,
  typeAtPace,
} from "../e2e/support/keys.js";
import { makePhotos, photoName } from "../e2e/support/photos.js";
import {
  chooseInMenu,
  createLibrary,
  importFolder,
  inLoupe,
  storedPhotos,
} from "../e2e/support/steps.js";
import { AppWindow, isolatedEnvironment, makeHome, until } from "../e2e/support/window.js";

const DECISIONS = 200;
/** The mark that the grid leaves in the page's timeline once its first photos are painted. */
const GRID_FIRST_PAINTED = "grid-first-painted";
const LAUNCHES = 5;
const SETTLE_MS = 10_000;
const IDLE_MS = 20_000;
const KEY_INTERVAL_MS = 50;

async function inWindow(measure) {
  const app = await AppWindow.launch();
  try {
    return await measure(app);
  } finally {
    await app.dispose();
  }
}

/** Runs in the page. Notes which photo each key met, and how long the next took to be painted. */
function recordKeys() {
  const shown = () => document.querySelector('.slide[aria-hidden="false"]');
  const sharp = () => shown().querySelector('.thumb:last-child[data-loaded="true"]');
  // A task queued from an animation frame runs once that frame has been painted.
  const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
  window.pressed = [];
  const record = async ({ key }) => {
    const began = performance.now();
    const press = { key, id: shown().dataset.id };
    window.pressed.push(press);
    do await painted();
    while (shown().dataset.id === press.id || !sharp());
    press.paintedMs = performance.now() - began;
  };
  window.addEventListener("keydown", record, { capture: true });
}

async function waitForPreviews(app) {
  for (const { preview_path } of await storedPhotos(app)) {
    const url = `vrn://localhost${preview_path.replace(/thumb$/, "full")}`;
    await until("a preview", () => app.run(async (wanted) => (await fetch(wanted)).ok, url));
  }
}

/** With every photo in view and the cursor moving on: how far each key is from its next photo. */
async function cullAllPhotos(app) {
  await inLoupe(app, photoName(0));
  const before = await storedCulls(app);
  await app.run(recordKeys);
  const typed = Array.from({ length: DECISIONS }, (_, index) => "pxmxp"[index % 5]);
  await typeAtPace(typed, KEY_INTERVAL_MS);
  await inLoupe(app, photoName(DECISIONS));
  const planned = plannedCulls([...before.keys()], typed, { moveOn: true, fits: () => true });
  const pressed = await app.run(() => window.pressed);
  return {
    astray: decisionsAstray(planned, before, await storedCulls(app)),
    key_to_paint_ms: pressed.map(({ paintedMs }) => paintedMs),
  };
}

async function measureCulling(app) {
  // Staying put, a key that takes its photo out of view is followed by one that skips the next.
  const folder = await makePhotos(path.join(app.home, "Shoot"), { count: 2 * DECISIONS + 1 });
  await createLibrary(app);
  await importFolder(app, folder);
  await inLoupe(app, photoName(0));
  await waitForPreviews(app);

  const { astray, key_to_paint_ms } = await cullAllPhotos(app);
  const ways = [{ way: "All photos, moving on, in the loupe", astray }];
  for (const way of FILTERED_WAYS) {
    const pace = { count: DECISIONS, intervalMs: KEY_INTERVAL_MS };
    const measured = await cullAtPace(app, way, pace);
    const moving = way.moveOn ? "moving on" : "staying put";
    ways.push({ way: `${way.name}, ${moving}, in the ${way.place}`, astray: measured.astray });
  }
  return {
    decisions_astray: ways.reduce((sum, { astray }) => sum + astray, 0),
    astray_by_way: ways,
    key_to_paint_ms,
  };
}

/** Runs in the page. Scrolls from the middle of the grid at the pace of a brisk wheel. */
async function scrollGrid() {
  const grid = document.querySelector(".grid");
  grid.scrollTop = grid.scrollHeight / 2;
  await new Promise((resolve) => setTimeout(resolve, 1000));
  const result = { frame_ms: [], elements: 0 };
  let before = await new Promise(requestAnimationFrame);
  for (const end = before + 8000; before < end; ) {
    grid.scrollTop += 60;
    const now = await new Promise(requestAnimationFrame);
    result.frame_ms.push(now - before);
    result.elements = Math.max(
      result.elements,
      grid.querySelectorAll(".tile, .grid-heading").length,
    );
    before = now;
  }
  return result;
}

const measureScrolling = (library) => async (app) => {
  await app.click("Open an existing library");
  await app.chooseFolder(library);
  await app.find(".tile .tile-name");
  return app.run(scrollGrid);
};

const SEARCH_DECISIONS = 50;
const SEARCH_KEY_INTERVAL_MS = 100;

/** Runs in the page. Notes the photo under each key, and how long the next one took to be shown. */
function recordShown() {
  const shown = () => document.querySelector('.slide[aria-hidden="false"]');
  const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
  window.shownAfterKey = [];
  window.addEventListener(
    "keydown",
    async ({ key }) => {
      const began = performance.now();
      const press = { key, id: shown().dataset.id };
      window.shownAfterKey.push(press);
      do await painted();
      while (shown().dataset.id === press.id);
      press.shownMs = performance.now() - began;
    },
    { capture: true },
  );
}

/**
 * Searches the whole library, opens the photo at `place` in the results, newest first, and
 * decides one after another there. Answers how long each key took to show the next photo, and how
 * many keys found the cursor anywhere but on the photo after the one before.
 */
const cullFarDownASearch = (library, place) => async (app) => {
  await app.click("Open an existing library");
  await app.chooseFolder(library);
  await app.find(".tile .tile-name");
  await chooseInMenu(app, "img", "Search for");
  await app.sees("Results for");
  // Every photo matches and the newest comes first, so the place is known by the photo's id.
  const first = () => document.querySelector(".grid .tile")?.dataset.id;
  // A library that has just opened is still being read for the grid and the shoots.
  const count = Number(await until("the results", () => app.run(first), 120_000));
  const wanted = String(count - place + 1);
  await until(`photo ${wanted} in view`, () =>
    app.run(
      (id, share) => {
        const grid = document.querySelector(".grid");
        const tile = grid.querySelector(`.tile[data-id="${id}"]`);
        if (tile) {
          tile.click();
          return true;
        }
        const tiles = [...grid.querySelectorAll(".tile")].map((each) => Number(each.dataset.id));
        const off = Math.min(...tiles) - Number(id);
        grid.scrollTop += off > 0 ? grid.clientHeight / 2 : -grid.clientHeight / 2;
        if (Math.abs(off) > 200) grid.scrollTop = grid.scrollHeight * share;
        return false;
      },
      wanted,
      place / count,
    ),
  );
  await app.find(`.tile[data-cursor][data-id="${wanted}"]`);
  app.press("Return");
  await app.find(`.slide[aria-hidden="false"][data-id="${wanted}"]`);
  await app.run(recordShown);
  const keys = Array.from({ length: SEARCH_DECISIONS }, (_, index) => "px"[index % 2]);
  await typeAtPace(keys, SEARCH_KEY_INTERVAL_MS);
  await until("the last key", () =>
    app.run(
      (total) =>
        window.shownAfterKey.at(-1)?.shownMs !== undefined && window.shownAfterKey.length === total,
      SEARCH_DECISIONS,
    ),
  );
  const pressed = await app.run(() => window.shownAfterKey);
  const astray = pressed.filter((press, at) => Number(press.id) !== Number(wanted) - at).length;
  return { shown_ms: pressed.map(({ shownMs }) => shownMs), astray };
};

const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }));

/** The times of a process and all it started, in seconds of a core, and when it started. */
function processTimes(pid) {
  const stats = new Map();
  for (const entry of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      // The name in parentheses may hold spaces, so the fields are counted from its end.
      const text = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      stats.set(Number(entry), text.slice(text.lastIndexOf(")") + 2).split(" "));
    } catch {
      // The process ended meanwhile.
    }
  }
  const family = new Set([pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [child, fields] of stats) {
      if (!family.has(child) && family.has(Number(fields[1]))) grew = family.add(child);
    }
  }
  let cpuSeconds = 0;
  for (const member of family) {
    const fields = stats.get(member) ?? [];
    cpuSeconds += (Number(fields[11] ?? 0) + Number(fields[12] ?? 0)) / ticksPerSecond;
  }
  const bootedAtMs =
    Date.now() - Number(fs.readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;
  const startedAtMs = bootedAtMs + (Number(stats.get(pid)?.[19]) / ticksPerSecond) * 1000;
  return { cpuSeconds, startedAtMs };
}

/** The web view's helper processes may write a last cache file on their way out. */
const removeHome = (home) =>
  until("the home folder to go", () => {
    fs.rmSync(home, { recursive: true, force: true });
    return true;
  });

const PEER_ATTEMPTS = 3;

/**
 * From the start of a peer's process to the first paint that it prints. A peer that ends without
 * painting, as one now and then does on a busy machine, has nothing to tell: what it said is
 * shown, and it is started again.
 */
async function peerStart(program, ...args) {
  for (let attempt = 1; ; attempt++) {
    const { paintedMs, said } = await launchPeer(program, args);
    if (paintedMs !== undefined) return paintedMs;
    process.stderr.write(`${program} ${args.join(" ")} ended without painting: ${said}\n`);
    if (attempt === PEER_ATTEMPTS) throw new Error(`${program} never painted`);
  }
}

async function launchPeer(program, args) {
  const home = makeHome();
  try {
    const peer = spawn(path.join(process.env.VORLEN_BIN_DIR, program), args, {
      env: isolatedEnvironment(home),
      stdio: ["ignore", "pipe", "pipe"],
    });
    let said = "";
    peer.stderr.on("data", (text) => {
      said = (said + text).slice(-2000);
    });
    // Once its output is closed too, so that what it printed has been read.
    const ended = once(peer, "close");
    const { startedAtMs } = processTimes(peer.pid);
    const printed = await Promise.race([once(peer.stdout, "data"), ended.then(() => undefined)]);
    const [code, signal] = await ended;
    if (printed === undefined) return { said: `${said.trim()} (status ${code ?? signal})` };
    return { paintedMs: Number(String(printed[0]).trim()) - startedAtMs };
  } finally {
    await removeHome(home);
  }
}

/** A bare window on a trivial page. */
const bareWindowStart = () => peerStart("bare_window");

/** The application's own page in a bare window, on a native side that refuses every call. */
const pageAloneStart = () =>
  peerStart("bare_window", path.join(process.env.VORLEN_BIN_DIR, "../web"));

/** The least page drawn by its script, in the same bare window: one element, drawn by React. */
const scriptPageStart = () =>
  peerStart("bare_window", path.join(process.env.VORLEN_BIN_DIR, "../script-page"));

/**
 * Runs in the page. Answers when the grid's first photos were painted, from the mark that the page
 * leaves in its timeline, which holds however late the script runs.
 */
async function gridPainted(mark) {
  const painted = () => new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
  while (performance.getEntriesByName(mark).length === 0) await painted();
  return performance.timeOrigin + performance.getEntriesByName(mark)[0].startTime;
}

/**
 * Empties the system's page cache and its cache of folders and inodes, so that what a launch reads
 * comes from the disk. Only root may; elsewhere it answers false.
 */
function dropCaches() {
  try {
    execFileSync("sync");
    fs.writeFileSync("/proc/sys/vm/drop_caches", "3");
    return true;
  } catch {
    return false;
  }
}

/**
 * Opens the library in a first run; each later run starts on it, as the user left it. Cold, the
 * caches are dropped before each launch of either; where they cannot be, nothing is measured.
 */
async function measureStarts(library, { cold = false } = {}) {
  const home = makeHome();
  const first = await AppWindow.launch({ home });
  try {
    await first.click("Open an existing library");
    await first.chooseFolder(library);
    await first.find(".tile .tile-name");
    await first.quit();
  } finally {
    await first.stop();
  }
  const result = { start_ms: [], bare_start_ms: [], script_start_ms: [], page_start_ms: [] };
  try {
    for (let run = 0; run < LAUNCHES; run++) {
      if (cold && !dropCaches()) break;
      result.bare_start_ms.push(await bareWindowStart());
      if (cold) dropCaches();
      result.script_start_ms.push(await scriptPageStart());
      if (cold) dropCaches();
      result.page_start_ms.push(await pageAloneStart());
      if (cold) dropCaches();
      const app = await AppWindow.launch({ home });
      try {
        const paintedAtMs = await app.run(gridPainted, GRID_FIRST_PAINTED);
        result.start_ms.push(paintedAtMs - processTimes(app.pid).startedAtMs);
        await app.quit();
      } finally {
        await app.stop();
      }
    }
  } finally {
    await removeHome(home);
  }
  return result;
}

/** The share of one core that the application and its web processes use while nothing happens. */
const measureIdle = (library) => async (app) => {
  await app.click("Open an existing library");
  await app.chooseFolder(library);
  await app.find(".tile .tile-name");
  await sleep(SETTLE_MS);
  const before = processTimes(app.pid).cpuSeconds;
  await sleep(IDLE_MS);
  const after = processTimes(app.pid).cpuSeconds;
  return { idle_percent: ((after - before) / (IDLE_MS / 1000)) * 100 };
};

const [small, large, figuresFile, rows = "all"] = process.argv.slice(2);
const starts = async () => ({
  start: await measureStarts(large),
  cold_start: await measureStarts(large, { cold: true }),
});
const figures =
  rows === "start"
    ? await starts()
    : {
        ...(await inWindow(measureCulling)),
        search_small: await inWindow(cullFarDownASearch(small, 2_500)),
        search_large: await inWindow(cullFarDownASearch(large, 20_000)),
        small: await inWindow(measureScrolling(small)),
        large: await inWindow(measureScrolling(large)),
        ...(await starts()),
        ...(await inWindow(measureIdle(small))),
      };
fs.writeFileSync(figuresFile, JSON.stringify(figures));

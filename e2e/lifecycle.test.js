// Starting, updating, quitting and being launched again, in the program that a user runs: its
// single instance, its restart after an update and its end live in its own process, which the
// driver does not have.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { makeHangingDrive, makeHeldShare } from "./support/hang.js";
import { AppWindow, executable, isolatedEnvironment, makeHome, until } from "./support/window.js";

const readProc = (pid, name) => {
  try {
    return fs.readFileSync(`/proc/${pid}/${name}`, "utf8");
  } catch {
    return "";
  }
};
// Living processes of the application in `home`, started from `program`, as the system sees them.
function runningFrom(home, program) {
  const isOurs = (pid) => {
    const state = readProc(pid, "stat").split(") ")[1]?.[0];
    if (!state || state === "Z") return false;
    return (
      readProc(pid, "cmdline").split("\0")[0] === program &&
      readProc(pid, "environ").split("\0").includes(`HOME=${home}`)
    );
  };
  return fs
    .readdirSync("/proc")
    .filter((pid) => /^\d+$/.test(pid) && isOurs(pid))
    .map(Number);
}
const ended = (pid) => ["", "Z"].includes(readProc(pid, "stat").split(") ")[1]?.[0] ?? "");
const visibleWindow = (pid) => {
  const found = spawn("xdotool", ["search", "--onlyvisible", "--pid", String(pid)]);
  let out = "";
  found.stdout.on("data", (data) => {
    out += data;
  });
  return once(found, "exit").then(() => out.trim());
};
// A later launch, with `exited` to tell how it ended, however soon that is.
function launchAgain(program, home, ...links) {
  const launch = spawn(program, links, { env: isolatedEnvironment(home), stdio: "ignore" });
  launch.exited = once(launch, "exit");
  return launch;
}
const endAll = (pids) => {
  for (const pid of pids) if (!ended(pid)) process.kill(pid, "SIGKILL");
};

/** The application copied to `home/app/vorlen`, as an installation would put it there. */
function install(home) {
  const program = path.join(home, "app", "vorlen");
  fs.mkdirSync(path.dirname(program));
  fs.copyFileSync(executable, program);
  fs.chmodSync(program, 0o755);
  return program;
}

// As an update's install leaves it: the program that runs moved beside the new one.
function keepPrevious(program) {
  fs.copyFileSync(executable, `${program}.previous`);
  fs.chmodSync(`${program}.previous`, 0o755);
}

// An update whose new program takes a minute before it even starts, the previous one kept beside it.
function installSlowUpdate(program) {
  keepPrevious(program);
  fs.writeFileSync(`${program}.new`, `#!/bin/sh\nsleep 60\nexec ${executable} "$@"\n`, {
    mode: 0o755,
  });
  fs.renameSync(`${program}.new`, program);
}

test("an installed update runs on after its restart, even with a launch meanwhile", async (t) => {
  const home = makeHome();
  const program = install(home);
  const app = await AppWindow.launch({ home, program });
  t.after(async () => {
    endAll(runningFrom(home, program));
    await app.dispose();
  });
  keepPrevious(program);
  const installed = fs.statSync(program).ino;

  await app.send("update_relaunch", {}, { laterMs: 100 });
  await until("the window to go", () => !app.shown);
  // Once the old program has begun to end: it must not take this launch, nor hand it on to a
  // program that it then undoes.
  const meanwhile = launchAgain(program, home, "vorlen-beta://phone-sync/connect");
  await until("the old program to end", () => ended(app.pid));
  const [started] = await until("the installed program to run alone", () => {
    const running = runningFrom(home, program);
    return running.length === 1 && running;
  });
  await until("the previous program to be dropped", () => !fs.existsSync(`${program}.previous`));
  assert.equal(fs.statSync(`/proc/${started}/exe`).ino, installed, "the installed program runs");
  assert.equal(fs.statSync(program).ino, installed, "and stays in place");
  assert.ok(!readProc(started, "environ").includes("VORLEN_UPDATE_UNDONE"), "nothing was undone");
  const [status] = await meanwhile.exited;
  assert.equal(status, 0, "the launch meanwhile was handed to the program started");
  assert.deepEqual(runningFrom(home, program), [started]);
  assert.ok(await until("its window", () => visibleWindow(started)));
});

test("a signal ends the restart's wait for a program that does not say that it runs", async (t) => {
  const home = makeHome();
  const program = install(home);
  const app = await AppWindow.launch({ home, program });
  t.after(async () => {
    endAll(runningFrom(home, "/bin/sh"));
    await app.dispose();
  });
  installSlowUpdate(program);

  await app.send("update_relaunch", {}, { laterMs: 100 });
  await until("the restart to wait", () => runningFrom(home, "/bin/sh").length > 0);
  process.kill(app.pid, "SIGTERM");
  await until("the old program to end", () => ended(app.pid), 5000);
});

// The quit notes a signal while it still waits, here on a save held up by its drive, and ends at
// it once the wait is over rather than start the update.
test("a signal while the quit still waits ends it without the restart", async (t) => {
  const home = makeHome();
  const drive = makeHangingDrive(path.join(home, "Pictures"));
  const program = install(home);
  const app = await AppWindow.launch({ home, program });
  t.after(async () => {
    drive.dispose();
    endAll(runningFrom(home, "/bin/sh"));
    await app.dispose();
  });
  installSlowUpdate(program);
  drive.hang();
  await app.send("settings_use_first_copy_location", { sources: [] });

  await app.send("update_relaunch", {}, { laterMs: 100 });
  await until("the window to go", () => !app.shown);
  await sleep(500); // Into the wait for the save, which lasts seconds.
  process.kill(app.pid, "SIGTERM");
  await sleep(500);
  drive.answer();
  await until("the old program to end", () => ended(app.pid), 10_000);
  assert.deepEqual(runningFrom(home, "/bin/sh"), [], "the update was not started");
});

test("a quit ends within its bound while a save waits on a drive that hangs", async (t) => {
  const home = makeHome();
  const drive = makeHangingDrive(path.join(home, "Pictures"));
  const app = await AppWindow.launch({ home });
  let next;
  t.after(async () => {
    drive.dispose();
    if (next && next.exitCode === null) next.kill("SIGKILL");
    await app.dispose();
  });
  drive.hang();
  // Makes the default folder for copies in Pictures, and saves it.
  await app.send("settings_use_first_copy_location", { sources: [] });

  app.press("ctrl+q");
  await until("the window to go", () => !app.shown);
  const quitting = Date.now();
  next = launchAgain(executable, home);
  await until("the quit to end", () => ended(app.pid), 20_000);
  assert.ok(Date.now() - quitting < 15_000, "within the bound of the save it waited for");

  // The launch made meanwhile waited for it, and is the instance now, with its window.
  assert.equal(next.exitCode, null, "the launch was not handed to the program that ended");
  assert.ok(await until("its window", () => visibleWindow(next.pid)));
  next.kill("SIGTERM");
  await until("the signal to end it", () => next.exited.then(() => true));
});

// Makes the default folder for copies in Pictures, which `share` takes and holds: once this ends,
// a thread of `app` waits in the kernel for the share.
async function holdAThreadOnTheShare(app, share) {
  share.hold();
  await app.send("settings_use_first_copy_location", { sources: [] });
  await until("a call that the share holds", () => tasksOnTheShare(app.pid).length > 0);
}

function tasksOnTheShare(pid) {
  return fs
    .readdirSync(`/proc/${pid}/task`)
    .filter((task) => readProc(pid, `task/${task}/stack`).includes("fuse_"));
}

// Until `pid` has ended every thread but the one that the share holds.
function untilOnlyTheHeldThreadIsLeft(pid, what, patience) {
  const state = (task) => readProc(pid, `task/${task}/stat`).split(") ")[1]?.[0];
  return until(
    what,
    () => {
      const left = fs.readdirSync(`/proc/${pid}/task`).filter((task) => state(task) !== "Z");
      return left.length === 1 && state(left[0]) === "D" && tasksOnTheShare(pid).includes(left[0]);
    },
    patience,
  );
}

// Launches again in `home`, and answers the launch once its window has shown, which must be soon.
async function launchShowingItsWindow(t, home) {
  const launched = Date.now();
  const next = launchAgain(executable, home);
  assert.ok(await until("the next launch's window", () => visibleWindow(next.pid), 15_000));
  const took = Date.now() - launched;
  t.diagnostic(`the next launch's window came after ${took} ms`);
  assert.ok(took < 10_000, `its window came after ${took} ms`);
  return next;
}

// The window launched in a fresh home whose Pictures is a held share, with `installed` an update's
// program installed beside it. `launchNext` launches again, waits for that window and ends it.
async function besideAHeldShare(t, { installed = false } = {}) {
  const home = makeHome();
  const share = await makeHeldShare(path.join(home, "Pictures"));
  const program = installed ? install(home) : undefined;
  const app = await AppWindow.launch({ home, program });
  let next;
  t.after(async () => {
    if (next && next.exitCode === null) next.kill("SIGKILL");
    if (installed) endAll(runningFrom(home, "/bin/sh"));
    await share.dispose();
    await app.dispose();
  });
  await holdAThreadOnTheShare(app, share);
  const launchNext = async () => {
    next = await launchShowingItsWindow(t, home);
    next.kill("SIGTERM");
    await until("the signal to end it", () => next.exited.then(() => true));
  };
  return { home, program, app, launchNext };
}

// A thread whose call the share's server has taken waits in the kernel, and keeps the process and
// every file that it has open past the quit's end: the startup lock, which the next launch waits
// for before it shows anything, is let go of before it.
test("the next launch shows its window while a quit's thread stays held by a share", async (t) => {
  const { app, launchNext } = await besideAHeldShare(t);

  app.press("ctrl+q");
  await until("the window to go", () => !app.shown);
  await untilOnlyTheHeldThreadIsLeft(app.pid, "the quit to end all but the held thread", 20_000);

  await launchNext();
});

// A quit that a signal asked for, and a second signal during its finish, end it as signals do:
// the startup lock is let go of first all the same.
test("the next launch shows its window while a quit that signals ended stays held by a share", async (t) => {
  const { app, launchNext } = await besideAHeldShare(t);

  process.kill(app.pid, "SIGTERM");
  await until("the window to go", () => !app.shown);
  process.kill(app.pid, "SIGTERM");
  await untilOnlyTheHeldThreadIsLeft(app.pid, "the quit to end all but the held thread", 20_000);

  await launchNext();
});

// A signal during the restart's wait for the new program ends the old one at once, while a share
// still holds one of its threads and so every file that it has open: the startup lock that it
// passed on is then the new program's alone, and goes with it when that program ends before it
// runs, rather than keep every later launch waiting for the share.
test("the next launch shows its window once a restart that a signal ended is held by a share", async (t) => {
  const { home, program, app, launchNext } = await besideAHeldShare(t, { installed: true });
  // An update whose program fails a few seconds after it was started, never having run.
  keepPrevious(program);
  fs.writeFileSync(`${program}.new`, "#!/bin/sh\nsleep 4\nexit 127\n", { mode: 0o755 });
  fs.renameSync(`${program}.new`, program);

  await app.send("update_relaunch", {}, { laterMs: 100 });
  await until("the restart to wait", () => runningFrom(home, "/bin/sh").length > 0, 60_000);
  process.kill(app.pid, "SIGTERM");
  await untilOnlyTheHeldThreadIsLeft(app.pid, "the signal to end all but the held thread", 5000);
  await until("the new program to fail", () => runningFrom(home, "/bin/sh").length === 0, 20_000);

  await launchNext();
});

// The save waits on its drive for a while, as on a slow one: the quit waits for it.
test("a setting saved just before Ctrl+Q is there at the next start", async (t) => {
  const home = makeHome();
  const drive = makeHangingDrive(path.join(home, ".local/share"));
  const app = await AppWindow.launch({ home });
  let again;
  t.after(async () => {
    await again?.stop();
    drive.dispose();
    await app.dispose();
  });
  const settings = {
    folder_template: "{YYYY}/{MM}",
    split_raw_jpg: false,
    file_name_template: "",
    collision: "keep_both",
  };
  drive.hang();
  await app.send("settings_set_import_layout", { settings });
  app.press("ctrl+q");
  await until("the window to go", () => !app.shown);
  await sleep(1500);
  drive.answer();
  await until("the quit to end", () => ended(app.pid), 20_000);

  again = await AppWindow.launch({ home });
  assert.deepEqual((await again.invoke("settings_import_layout")).settings, settings);
  await again.quit();
});

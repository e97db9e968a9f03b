// Starts the real application under WebDriver, in a home folder of its own, and works its window.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { Builder, By, Origin } from "selenium-webdriver";
import { findFreePort } from "selenium-webdriver/net/portprober.js";

const PATIENCE_MS = 30_000;
// Longer than any command of a working program takes, however loaded the machine.
const COMMAND_LIMIT_MS = 60_000;
const binFolder = process.env.VORLEN_BIN_DIR ?? path.join(import.meta.dirname, "../../build/bin");
export const executable = path.resolve(binFolder, "vorlen-desktop");
// The same application in the same window, whose files below one folder, or some of whose commands,
// answer slowly.
const rig = path.resolve(binFolder, "vorlen-window-rig");
const pack = path.resolve(binFolder, "../web.pack");

export const makeHome = () => fs.mkdtempSync(path.join(os.tmpdir(), "vorlen-e2e-"));

/** The environment in which the application knows nothing of the user's own files and desktop. */
export function isolatedEnvironment(home) {
  const runtime = path.join(home, "run");
  fs.mkdirSync(runtime, { recursive: true, mode: 0o700 });
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, ".local/share"),
    XDG_CONFIG_HOME: path.join(home, ".config"),
    XDG_CACHE_HOME: path.join(home, ".cache"),
    XDG_RUNTIME_DIR: runtime,
    GDK_BACKEND: "x11",
    NO_AT_BRIDGE: "1",
    GSETTINGS_BACKEND: "memory",
    DBUS_SESSION_BUS_ADDRESS: "disabled:",
  };
}

/** Settles as `promise` does, or fails once `limitMs` have passed without an answer. */
export function within(limitMs, what, promise) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`No answer from ${what} in ${limitMs} ms`)), limitMs);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/**
 * Asks `probe` until it answers something truthy without throwing, and returns that. A probe that
 * never answers, as a call into a program that hangs would not, fails at the deadline too. That
 * failure tells the probe's last error, where its last try ended in one.
 */
export async function until(what, probe, patienceMs = PATIENCE_MS) {
  let lastFailure;
  for (const deadline = Date.now() + patienceMs; Date.now() < deadline; await sleep(40)) {
    try {
      const answer = await within(Math.max(deadline - Date.now(), 1000), what, probe());
      if (answer) return answer;
      lastFailure = undefined;
    } catch (failure) {
      lastFailure = failure;
    }
  }
  // The test runner's report leaves out an error's cause, so the last one is told in the message.
  const last = lastFailure ? `: ${lastFailure.message}` : "";
  throw new Error(`Gave up waiting for ${what}${last}`, { cause: lastFailure });
}

// Synchronous, so that keys arrive in order; bounded, since a wait for a window can last for ever.
const xdotool = (...args) =>
  execFileSync("xdotool", args.map(String), {
    encoding: "utf8",
    stdio: "pipe",
    timeout: COMMAND_LIMIT_MS,
  }).trim();

/**
 * Gives `window` the keyboard. xdotool's own wait for that has no end, and a window can lose the
 * focus while it is asked for, so it is asked again until it holds.
 */
function focus(window) {
  for (const deadline = Date.now() + PATIENCE_MS; Date.now() < deadline; ) {
    xdotool("windowfocus", window);
    for (let tries = 0; tries < 10; tries++) {
      if (xdotool("getwindowfocus") === String(window)) return;
      xdotool("sleep", 0.05);
    }
  }
  throw new Error(`Window ${window} never took the keyboard`);
}

const visibleWindows = (pid) => xdotool("search", "--onlyvisible", "--pid", pid).split("\n");

function processFile(pid, name) {
  try {
    return fs.readFileSync(`/proc/${pid}/${name}`, "utf8").split("\0");
  } catch {
    return [];
  }
}

/** WebDriver does not say what it started, so the application is recognised by its home folder. */
function findProcess(home) {
  const isOurs = (pid) =>
    processFile(pid, "cmdline").includes("--automation") &&
    processFile(pid, "environ").includes(`HOME=${home}`);
  return Number(fs.readdirSync("/proc").find(isOurs));
}

export class AppWindow {
  #server;

  /**
   * Pass the `home` of an earlier window to start the application again on the same files. With
   * `slow`, every call on a file below `slow.folder` waits `slow.ms` first, as on a network share.
   * With `slowCalls`, every call of a command whose name begins with `slowCalls.prefix` runs
   * `slowCalls.ms` after the page made it, as on a busy computer. `program` runs a copy of the
   * application from elsewhere, as one installed there.
   */
  static async launch({
    home = makeHome(),
    env = {},
    slow = undefined,
    slowCalls = undefined,
    program = executable,
  } = {}) {
    const app = new AppWindow();
    app.home = home;
    const slowly = {
      ...(slow && { VORLEN_RIG_SLOW_FOLDER: slow.folder, VORLEN_RIG_SLOW_MS: String(slow.ms) }),
      ...(slowCalls && {
        VORLEN_RIG_SLOW_CALLS: slowCalls.prefix,
        VORLEN_RIG_SLOW_CALLS_MS: String(slowCalls.ms),
      }),
    };
    try {
      await app.#start(
        { ...isolatedEnvironment(home), ...env, ...slowly },
        !!(slow || slowCalls),
        program,
      );
    } catch (failure) {
      await app.stop();
      throw failure;
    }
    return app;
  }

  async #start(env, slow, program) {
    const port = await findFreePort();
    const url = `http://127.0.0.1:${port}`;
    const stdio = ["ignore", "ignore", process.env.VORLEN_E2E_LOG ? "inherit" : "ignore"];
    this.#server = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio });
    await until("WebDriver", () => fetch(`${url}/status`));
    const browserOptions = slow
      ? { binary: rig, args: ["--automation", "--pack", pack] }
      : { binary: program, args: ["--automation"] };
    const session = new Builder()
      .usingServer(url)
      .withCapabilities({ browserName: "Vorlen", "webkitgtk:browserOptions": browserOptions })
      .build();
    this.driver = await within(COMMAND_LIMIT_MS, "WebDriver starting the application", session);
    this.pid = findProcess(this.home);
    await this.find("#root > *");
    this.id = await until("the window", () => visibleWindows(this.pid)[0]);
    this.#focus();
  }

  #focus() {
    focus(this.id);
  }

  /**
   * Calls a native command as the page would and does not wait for its answer. A call that ends
   * the window is made `laterMs` after this script has returned, since WebDriver must hear of the
   * script first.
   */
  async send(name, args = {}, { laterMs = 0 } = {}) {
    const post = (message, later) => {
      const call = () => window.webkit.messageHandlers.vorlen.postMessage(message);
      if (later > 0) setTimeout(call, later);
      else call();
    };
    await this.run(post, JSON.stringify({ invoke: name, args }), laterMs);
  }

  /** Whether the window is on the screen. */
  get shown() {
    try {
      return visibleWindows(this.pid).includes(this.id);
    } catch {
      return false;
    }
  }

  /** Runs `script` in the page; it may be asynchronous. */
  run(script, ...args) {
    return within(COMMAND_LIMIT_MS, "the page", this.driver.executeScript(script, ...args));
  }

  /**
   * Calls a native command as the page would, for the library that is open unless `library` names
   * another opening, and returns its result.
   */
  async invoke(name, args = {}, library = undefined) {
    const post = (message) => window.webkit.messageHandlers.vorlen.postMessage(message);
    const call = async (invoke, args, library) => {
      const answer = JSON.parse(await this.run(post, JSON.stringify({ invoke, args, library })));
      if ("error" in answer) throw new Error(`${invoke}: ${JSON.stringify(answer.error)}`);
      return answer.ok;
    };
    return call(name, args, library ?? (await call("library_status", {})).opening);
  }

  find(selector) {
    return until(selector, () => this.driver.findElement(By.css(selector)));
  }

  gone(selector) {
    const absent = (css) => !document.querySelector(css);
    return until(`${selector} to go`, () => this.run(absent, selector));
  }

  /** Waits until the window shows `text`. */
  sees(text) {
    const shows = (wanted) => document.body.textContent.includes(wanted);
    return until(`"${text}"`, () => this.run(shows, text));
  }

  /**
   * Clicks the frontmost enabled control whose label or text begins with `name`, once it holds
   * still: a click at a control still gliding into place would land where it had been.
   */
  click(name) {
    const locate = async (wanted) => {
      const control = [
        ...document.querySelectorAll("button:enabled, [role*=item], [role=option]"),
      ].findLast((control) => (control.ariaLabel ?? control.textContent).trim().startsWith(wanted));
      if (!control) return null;
      const where = () => JSON.stringify(control.getBoundingClientRect());
      const before = where();
      for (let frames = 0; frames < 2; frames++) await new Promise(requestAnimationFrame);
      return where() === before ? control : null;
    };
    return until(`"${name}" to be clickable`, async () => {
      const control = await this.run(locate, name);
      if (!control) return false;
      await control.click();
      return true;
    });
  }

  /** Clicks at a point of the page with the left (0) or right (2) button. */
  clickAt(x, y, button = 0) {
    const pointer = this.driver.actions().move({ x, y, origin: Origin.VIEWPORT, duration: 0 });
    return pointer.press(button).release(button).perform();
  }

  /** Presses real keys, by their X names: "p", "ctrl+z", "Right". */
  press(...keys) {
    xdotool("key", ...keys);
  }

  type(text) {
    xdotool("type", text);
  }

  /** Answers the native folder chooser, which must be open or about to open. */
  async chooseFolder(folder) {
    const findChooser = () => visibleWindows(this.pid).find((id) => id !== this.id);
    const chooser = await until("the folder chooser", findChooser);
    await until("the folder chooser to close", async () => {
      if (!visibleWindows(this.pid).includes(chooser)) return true;
      focus(chooser);
      xdotool("sleep", 0.3, "key", "ctrl+l", "ctrl+a");
      // Delete drops whatever the chooser has completed after the path.
      xdotool("type", folder);
      xdotool("sleep", 0.3, "key", "Delete", "Return");
      await sleep(700);
    });
    this.#focus();
  }

  /**
   * Drags a folder from another program's window and drops it in the middle of this one. A program
   * that is `slowSeconds` late in handing it over is let go of before it has.
   */
  async drop(folder, { slowSeconds = 0 } = {}) {
    const [x, y] = [20, 20];
    const script = path.join(import.meta.dirname, "drag.py");
    const slow = slowSeconds > 0 ? ["--slow", slowSeconds] : [];
    const source = spawn("/usr/bin/python3", [script, ...slow, x, y, folder], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    try {
      await until("the files to drag", async () => (await once(source.stdout, "data")).length);
      const { width, height } = await this.run(() => ({ width: innerWidth, height: innerHeight }));
      xdotool("mousemove", "--sync", x + 40, y + 30, "mousedown", "1");
      // Drags are recognised only once the pointer has travelled, in several moves.
      for (let step = 1; step <= 10; step++) {
        xdotool(
          "mousemove",
          "--sync",
          x + (width / 2 - x) * (step / 10),
          y + (height / 2 - y) * (step / 10),
        );
        await sleep(50);
      }
      xdotool("mouseup", "1");
      await until("the drop to end", () => source.exitCode !== null, 5000);
    } finally {
      source.kill();
    }
  }

  async resize(width, height) {
    xdotool("windowmove", this.id, 0, 0, "windowsize", this.id, width, height);
    await until("the new size", async () => (await this.run(() => innerWidth)) === width);
  }

  async screenshot(file) {
    fs.writeFileSync(file, await this.driver.takeScreenshot(), "base64");
  }

  get running() {
    return processFile(this.pid, "cmdline").includes("--automation");
  }

  /** Quits as the user would and waits for the process to end. The home folder stays. */
  async quit() {
    this.press("ctrl+q");
    await until("the application to exit", () => !this.running);
    await this.stop();
  }

  /** Ends the processes, however they are doing. */
  async stop() {
    if (this.running) process.kill(this.pid, "SIGKILL");
    const server = this.#server;
    if (!server || server.exitCode !== null || server.signalCode !== null) return;
    const exited = once(server, "exit");
    server.kill();
    await within(5000, "WebDriver ending", exited).catch(() => server.kill("SIGKILL"));
  }

  /** Ends the processes and deletes the home folder. */
  async dispose() {
    await this.stop();
    // The web view's helper processes may write a last cache file on their way out.
    await until("the home folder to go", () => {
      fs.rmSync(this.home, { recursive: true, force: true });
      return true;
    });
  }
}

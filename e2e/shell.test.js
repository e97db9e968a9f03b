import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import path from "node:path";
import readline from "node:readline";
import { test } from "node:test";
import { AppWindow, executable, isolatedEnvironment, until } from "./support/window.js";

// The top-level windows from the topmost down, by their X ids; and the one with the keyboard.
const stacked = () =>
  [
    ...execFileSync("xwininfo", ["-root", "-children"], { encoding: "utf8" }).matchAll(
      /^\s+(0x[0-9a-f]+) /gm,
    ),
  ].map(([, id]) => Number(id));
const focused = () => Number(execFileSync("xdotool", ["getwindowfocus"], { encoding: "utf8" }));

test("the window", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());

  await t.test("shows its own colour until the page has chosen its look", async () => {
    const unchosen = await app.run(() => {
      const root = document.documentElement;
      const look = root.dataset.look;
      delete root.dataset.look;
      const background = getComputedStyle(document.body).backgroundColor;
      root.dataset.look = look;
      return background;
    });
    assert.equal(unchosen, "rgba(0, 0, 0, 0)");
  });

  await t.test("saves a choice through a command", async () => {
    await app.click("Settings");
    await app.click("Dark");
    await app.find('html[data-look="dark"]');
    await until("the choice", async () => (await app.invoke("appearance_get")) === "dark");
    app.press("Escape");
    await app.gone('[role="dialog"]');
  });

  await t.test("refuses an inline script", async () => {
    const ran = await app.run(() => {
      const script = document.createElement("script");
      script.textContent = "window.inlineScriptRan = true";
      document.head.append(script);
      return window.inlineScriptRan === true;
    });
    assert.equal(ran, false);
  });

  await t.test("refuses to leave its own page", async () => {
    const origin = await app.run(async () => {
      location.href = "http://127.0.0.1:9/";
      await new Promise((resolve) => setTimeout(resolve, 500));
      return location.origin;
    });
    assert.equal(origin, "app://localhost");
  });

  await t.test("hears of a link given to a second launch", async () => {
    const options = { env: isolatedEnvironment(app.home), timeout: 20_000 };
    assert.equal(spawnSync(executable, ["vorlen-beta://phone-sync/connect"], options).status, 0);
    await app.sees("Phone sync links are not supported");
  });

  // The desktop starts a second launch with a startup notification id that carries the time of
  // the user's click; the window that is on the screen already comes forward and takes the keys.
  await t.test("comes forward over another window for a second launch", async (t) => {
    const script = path.join(import.meta.dirname, "support/cover.py");
    const cover = spawn("/usr/bin/python3", [script, 1920, 1200], {
      env: { ...process.env, GDK_BACKEND: "x11" },
      stdio: ["ignore", "pipe", "inherit"],
    });
    t.after(() => cover.kill());
    // A loaded machine may hand the line on in pieces.
    const [shown] = await once(readline.createInterface({ input: cover.stdout }), "line");
    const [coverId, time] = String(shown).trim().split(" ").map(Number);
    await until(
      "the window to be covered",
      () => stacked()[0] === coverId && focused() === coverId,
    );

    const env = { ...isolatedEnvironment(app.home), DESKTOP_STARTUP_ID: `e2e-launch_TIME${time}` };
    assert.equal(spawnSync(executable, [], { env, timeout: 20_000 }).status, 0);
    const id = Number(app.id);
    await until("the window to come forward", () => stacked()[0] === id && focused() === id);
  });

  await t.test("quits once the interface agrees", () => app.quit());
});

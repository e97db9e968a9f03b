import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { test } from "node:test";
import { AppWindow, executable, isolatedEnvironment, until } from "./support/window.js";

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

  await t.test("quits once the interface agrees", () => app.quit());
});

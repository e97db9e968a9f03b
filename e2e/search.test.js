import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";
import { CULL_OF_KEY, storedCulls } from "./support/keys.js";
import { makePhotos, photoName } from "./support/photos.js";
import { createLibrary, gridShows, importFolder, inLoupe } from "./support/steps.js";
import { AppWindow, until } from "./support/window.js";

/** Waits until the grid shows these files' tiles, in any order; a tile not yet read has none. */
function tilesOf(app, names) {
  const read = () =>
    [...document.querySelectorAll(".tile")].map((tile) => tile.ariaLabel.split(" · ")[0]).sort();
  return until(`the tiles of ${names}`, async () => `${await app.run(read)}` === `${names.sort()}`);
}

const picks = (culls) => [...culls.values()].filter((cull) => cull === CULL_OF_KEY.p).length;

async function typeInMenu(app, text) {
  app.press("ctrl+k");
  await app.find(".command-menu input:focus");
  app.type(text);
}

async function search(app, text) {
  await typeInMenu(app, text);
  await app.sees(`Search for “${text}”`);
  app.press("Return");
  await app.sees(`Results for “${text}”`);
  await app.gone(".command-menu");
}

/**
 * Makes the catalog answer every read of search results' rows without their photos, as a list
 * whose order changed under it would, until the returned function is called.
 */
async function loseSearchRows(app) {
  await app.run(() => {
    const handler = Object.getPrototypeOf(window.webkit.messageHandlers.vorlen);
    const { postMessage } = handler;
    window.postMessageBeforeLosingRows = postMessage;
    handler.postMessage = async function (message) {
      const answer = await postMessage.call(this, message);
      const { invoke } = JSON.parse(message);
      return invoke === "catalog_search_grid_window" ? JSON.stringify({ ok: [] }) : answer;
    };
  });
  return () =>
    app.run(() => {
      const handler = Object.getPrototypeOf(window.webkit.messageHandlers.vorlen);
      handler.postMessage = window.postMessageBeforeLosingRows;
    });
}

test("a search leads to photos that can be culled", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  await createLibrary(app);
  await importFolder(app, await makePhotos(path.join(app.home, "Fjord"), { count: 3 }));
  await app.sees("Imported “Fjord”");

  await t.test("a name is found and decided", async () => {
    await typeInMenu(app, `"${photoName(1)}`);
    await app.sees("Unclosed quote");
    app.type('"');
    await app.sees("Search for");
    app.press("Return");
    await gridShows(app, ["unflagged"]);
    app.press("Return");
    await inLoupe(app, photoName(1));
    const back = await app.run(() => document.querySelector(".loupe-back")?.textContent);
    assert.equal(back, `Results for “"${photoName(1)}"”`);
    app.press("p", "Escape");
    await app.find('[aria-label="Picks: 1"]');
  });

  await t.test("results keep their place from one decision to the next", async () => {
    await typeInMenu(app, "shoot:fjord");
    await app.sees("Search for “shoot:fjord”");
    app.press("Return");
    await gridShows(app, ["unflagged", "pick", "unflagged"]);
    app.press("End", "x");
    await app.find('[aria-label="Rejects: 1"]');
    app.press("m");
    await app.find('[aria-label="Maybes: 1"]');
    await gridShows(app, ["unflagged", "pick", "maybe"]);
  });
});

test("a search after one that found nothing shows its photos, and a row that never comes is told", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  await createLibrary(app);
  await importFolder(app, await makePhotos(path.join(app.home, "Fjord"), { count: 3 }));
  await app.sees("Imported “Fjord”");
  app.press("Escape");
  await app.gone(".loupe");

  await t.test("the tiles draw and a decision lands", async () => {
    const names = [0, 1, 2].map((index) => photoName(index));
    await search(app, "shoot:fjord");
    await tilesOf(app, names);
    await search(app, "zzzz");
    await app.sees("0 photos");
    await search(app, "shoot:fjord");
    await tilesOf(app, names);
    app.press("Home", "p");
    await gridShows(app, ["pick", "unflagged", "unflagged"]);
    await until("the pick to be stored", async () => picks(await storedCulls(app)) === 1);
  });

  await t.test(
    "a key on a row that comes back empty says so, and holds no key after it",
    async () => {
      const restore = await loseSearchRows(app);
      await search(app, "img");
      await until("the grey tiles", async () =>
        app.run(() => document.querySelectorAll(".tile").length === 3),
      );
      app.press("Home", "x");
      await app.sees("Nothing was decided");
      app.press("question");
      await app.find('[role="dialog"]');
      await app.sees("Keyboard shortcuts");
      app.press("Escape");
      await app.gone('[role="dialog"]');
      await restore();
      assert.equal(picks(await storedCulls(app)), 1);
      assert.equal([...(await storedCulls(app)).values()].filter((cull) => cull !== 0).length, 1);
    },
  );
});

// What a photographer does at the start of nearly every test.
import { until } from "./window.js";

/** Creates "Vorlen Library" in the home folder, from the welcome screen. */
export async function createLibrary(app) {
  await app.click("Create a library");
  await app.click("Create library");
  await app.sees("Bring in your first photos");
}

/**
 * Begins a new library named `name` from the library menu of `current`, the one open now, and
 * leaves the window to switch to it.
 */
export async function beginNewLibrary(app, current, name) {
  await app.click(`Library: ${current}`);
  await app.click("Create a library…");
  const field = await app.find('input[aria-label="Name"]');
  await field.clear();
  await field.sendKeys(name);
  app.press("Return");
}

/** Imports a folder as one shoot, by keyboard and through the native chooser. */
export async function importFolder(app, folder, { inPlace = false } = {}) {
  await app.gone('[role="dialog"]');
  app.press("ctrl+i");
  await app.chooseFolder(folder);
  const submit = await app.find('[role="dialog"] [type="submit"]:enabled');
  // A folder on an external drive is copied unless the photos are to stay where they are.
  if (inPlace) {
    await app.click("Leave in place");
    await submit.click();
  } else {
    app.press("Return");
  }
}

/** Waits until the loupe shows the preview of this file. */
export function inLoupe(app, filename) {
  return app.find(
    `.slide[aria-hidden="false"][aria-label="${filename}"] .thumb:last-child[data-loaded="true"]`,
  );
}

/** Waits until the grid's tiles show exactly these decisions, in order. */
export function gridShows(app, decisions) {
  const read = () =>
    [...document.querySelectorAll(".tile")].map((tile) => tile.dataset.cull).join();
  return until(
    `the grid to show ${decisions}`,
    async () => (await app.run(read)) === decisions.join(),
  );
}

/** Every photo in the catalog, as the grid's window gives it, in the order of capture. */
export async function storedPhotos(app) {
  const query = {
    shoot_uid: null,
    cull: null,
    hide_rejects: false,
    sort: "capture",
    descending: false,
  };
  // The page holds the one grid too, and its own prepare may replace this one meanwhile.
  return until("the stored photos", async () => {
    const { token } = await app.invoke("catalog_grid_prepare", { query });
    return app.invoke("catalog_grid_window", { request: { token, offset: 0, limit: 500 } });
  });
}

/** Types `text` into the command menu and, once it offers `offered`, takes its first offer. */
export async function chooseInMenu(app, text, offered) {
  app.press("ctrl+k");
  await app.find(".command-menu input:focus");
  app.type(text);
  await app.sees(offered);
  app.press("Return");
}

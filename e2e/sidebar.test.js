import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { makePhotos } from "./support/photos.js";
import { createLibrary, importFolder } from "./support/steps.js";
import { AppWindow, until } from "./support/window.js";

const SHOOTS = ["Harbour", "Fjord", "Alps", "Dunes", "Coast", "Forest"];

/** Two photos and a file that is none, so that its import leaves a card to review. */
async function shootWithAProblem(folder) {
  await makePhotos(folder, { count: 2, width: 320 });
  fs.writeFileSync(path.join(folder, "DSC_0003.NEF"), "not a photo");
}

test("six import cards at a larger interface size leave the shoots several rows", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  await app.resize(1280, 720);
  await createLibrary(app);
  await app.invoke("settings_cull_after_import_set", { enabled: false });
  await app.invoke("ui_preferences_set", { key: "vorlen.interfaceSize", value: "115" });
  await app.run(() => location.reload());
  await app.sees("All photos");

  const cards = () => app.run(() => document.querySelectorAll(".sidebar-work .job").length);
  for (const [index, name] of SHOOTS.entries()) {
    await shootWithAProblem(path.join(app.home, name));
    await importFolder(app, path.join(app.home, name));
    await until(`the card of ${name}`, async () => (await cards()) === index + 1, 120_000);
  }

  // Some of them are out of sight, and the foot says how many.
  const cue = () => app.run(() => document.querySelector(".sidebar-more")?.textContent ?? "");
  await until("a word of the cards below", async () => /more cards? below/.test(await cue()));

  const measured = await app.run(() => {
    const tree = document.querySelector(".sidebar-tree").getBoundingClientRect();
    const row = document.querySelector('.sidebar-row[data-kind="shoot"]').getBoundingClientRect();
    const work = document.querySelector(".sidebar-work");
    work.scrollTop = work.scrollHeight;
    const last = [...work.querySelectorAll(".job")].at(-1).getBoundingClientRect();
    const box = work.getBoundingClientRect();
    return {
      rows: tree.height / row.height,
      lastCardInView: last.top >= box.top - 1 && last.bottom <= box.bottom + 1,
    };
  });
  if (measured.rows < 3) throw new Error(`The shoots keep ${measured.rows.toFixed(1)} rows`);
  if (!measured.lastCardInView) throw new Error("The last card cannot be scrolled to");
  await until("the word to go once the last card is seen", async () => (await cue()) === "");
});

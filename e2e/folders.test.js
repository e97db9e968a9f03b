import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { makePhotos } from "./support/photos.js";
import { createLibrary, importFolder } from "./support/steps.js";
import { AppWindow, until } from "./support/window.js";

const SHOTS = process.env.VORLEN_E2E_SHOTS;

const REPLACED = "Other photos have taken the places of these photos’ files.";

/** The words of the banner over the photos, and of its buttons. */
const banner = () => {
  const shown = document.querySelector(".notice-banner");
  return (
    shown && {
      text: shown.textContent,
      buttons: [...shown.querySelectorAll("button")].map((button) => button.textContent.trim()),
    }
  );
};

test("folders whose files were replaced or moved", async (t) => {
  const app = await AppWindow.launch();
  t.after(() => app.dispose());
  const shot = (name) => SHOTS && app.screenshot(path.join(SHOTS, `${name}.png`));
  const shoots = () =>
    app.run(() => document.querySelectorAll('.sidebar-row[data-kind="shoot"]').length);
  // Each bring-in here makes one shoot more; a folder chosen again goes into its own shoot unless
  // a new one is chosen.
  const imported = async (folder, { again = false } = {}) => {
    const before = await shoots();
    if (again) {
      await app.gone('[role="dialog"]');
      app.press("ctrl+i");
      await app.chooseFolder(folder);
      const submit = await app.find('[role="dialog"] [type="submit"]:enabled');
      await app.click(`Into: ${path.basename(folder)}`);
      await app.click("New shoot");
      await app.find('[role="dialog"] [aria-label="Shoot name"]');
      await submit.click();
    } else {
      await importFolder(app, folder);
    }
    await until(`the shoot of ${folder}`, async () => (await shoots()) > before);
  };
  await createLibrary(app);

  await t.test(
    "a shoot whose files other photos all took says so, and offers each photo's own Locate",
    async () => {
      const folder = await makePhotos(path.join(app.home, "Refilled"), { count: 2, width: 1200 });
      await imported(folder);
      // The card was emptied and filled again under the same names, on another day.
      await makePhotos(folder, { count: 2, width: 1200, firstShot: Date.UTC(2024, 6, 4, 18, 30) });
      await imported(folder, { again: true });
      // The old photos are told apart from those whose files went away.
      await app.sees("2 older photos set aside: other photos took their files’ places");
      await shot("refilled-told");

      const replaced = await app.find(`.sidebar-row [aria-label="${REPLACED}"]`);
      await replaced.click();
      app.press("Home");
      const told = await until("the banner of the replaced photos", async () => {
        const shown = await app.run(banner);
        return shown?.text.includes(REPLACED) && shown.buttons.length > 0 && shown;
      });
      await shot("shoot-set-aside");
      assert.match(told.text, /Each photo’s own original can be located from its menu\./);
      assert.deepEqual(told.buttons, ["Locate original…"]);
    },
  );

  await t.test(
    "a folder located onto another folder of the library is refused, saying which",
    async () => {
      const coast = await makePhotos(path.join(app.home, "Coast"), {
        count: 2,
        width: 1200,
        prefix: "CST_",
        firstShot: Date.UTC(2024, 7, 1, 7),
      });
      const harbour = await makePhotos(path.join(app.home, "Harbour"), {
        count: 2,
        width: 1200,
        prefix: "HBR_",
        firstShot: Date.UTC(2024, 7, 2, 7),
      });
      await imported(coast);
      await imported(harbour);
      const inside = path.join(harbour, "Coast");
      fs.renameSync(coast, inside);
      // The shoot and its folder say alike that the folder is no longer where it was, on a drive
      // that is there.
      const absences = () =>
        [...document.querySelectorAll(".sidebar-row")]
          .filter((row) => row.textContent.startsWith("Coast"))
          .map(
            (row) =>
              row.querySelector(".sidebar-absent")?.getAttribute("aria-label") ?? row.textContent,
          );
      await until("the shoot and the folder to say that Coast moved", async () => {
        // Coming back to the window reads both lists again.
        await app.run(() => window.dispatchEvent(new Event("focus")));
        const [shoot, folder] = await app.run(absences);
        return shoot === "These photos are no longer where they were." && folder === "CoastMissing";
      });
      await shot("moved-folder");
      const row = () =>
        [...document.querySelectorAll('.sidebar-row[data-kind="folder"]')].find((folder) =>
          folder.textContent.startsWith("Coast"),
        );
      // Its row's menu offers to locate it.
      const locate = async (place, words) => {
        await (await until("the folder Coast", () => app.run(row))).click();
        await app.click("Locate…");
        await app.chooseFolder(place);
        await app.sees("That folder could not be used");
        await app.sees(words);
      };
      await locate(inside, "It holds another folder of the library, or lies inside one.");
      await shot("locate-overlap");

      // Its photos were put together with the other folder's, which was then renamed.
      for (const name of fs.readdirSync(inside)) {
        fs.renameSync(path.join(inside, name), path.join(harbour, name));
      }
      fs.rmdirSync(inside);
      const together = path.join(app.home, "Together");
      fs.renameSync(harbour, together);
      await locate(together, "It is already the library’s folder “Harbour”, at another place.");
      await shot("locate-elsewhere");
    },
  );
});

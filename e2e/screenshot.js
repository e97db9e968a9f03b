// Takes screenshots of the real window:
//
//   xvfb-run -a -s "-screen 0 1920x1200x24" node e2e/screenshot.js [--home DIR] STEP...
//
// Steps run in order. With --home the library is still there on the next run.
import { setTimeout as sleep } from "node:timers/promises";
import { parseArgs } from "node:util";
import { AppWindow } from "./support/window.js";

const SETTLE_MS = 500;
const numbers = (text) => text.split(/\D/).map(Number);

const STEPS = {
  size: (app, size) => app.resize(...numbers(size)), // size=1024x640
  click: (app, name) => app.click(name), // "click=Create library"
  at: (app, point) => app.clickAt(...numbers(point)), // at=400,300 or, for a menu, at=400,300,2
  keys: (app, keys) => app.press(...keys.split(" ")), // "keys=Right p ctrl+z"
  type: (app, text) => app.type(text),
  choose: (app, folder) => app.chooseFolder(folder),
  see: (app, text) => app.sees(text),
  wait: (_app, milliseconds) => sleep(Number(milliseconds)),
  eval: async (app, script) => console.log(await app.run(`return ${script}`)),
  save: (app, file) => sleep(SETTLE_MS).then(() => app.screenshot(file)), // save=grid.png
};

const { values, positionals } = parseArgs({
  options: { home: { type: "string" } },
  allowPositionals: true,
});
const app = await AppWindow.launch(values);
try {
  for (const step of positionals) {
    const [, name, argument] = step.match(/^(\w+)=(.*)$/s) ?? [];
    if (!(name in STEPS))
      throw new Error(`"${step}" is none of: ${Object.keys(STEPS).join("=, ")}=`);
    await STEPS[name](app, argument);
  }
} finally {
  await (values.home ? app.stop() : app.dispose());
}

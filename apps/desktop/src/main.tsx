import "./styles/base.css";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { drawFirstScreen } from "./app/firstScreen";
import { accountLetsIn, loadAccount } from "./features/account/account";
import { isOpen, loadLibraryStatus } from "./features/library/status";
import { readWantedPhotos } from "./features/photos/view";
import { loadPrivacy } from "./features/privacy/privacy";
import { startReporting } from "./features/privacy/reporter";
import { openOnRememberedShoot } from "./features/sidebar/rememberedShoot";
import { IpcError } from "./ipc";
import { applyLook, loadPreferences } from "./preferences";
import { report } from "./reporting";

function reportUnhandled(thrown: unknown) {
  // A failed command has been reported where it failed.
  if (thrown && !(thrown instanceof IpcError)) report.error({ kind: "unhandled" }, thrown);
}

/** The web view's own menu (Back, Reload) has no place here, except for editing text. */
function suppressBrowserMenu(event: MouseEvent) {
  if (!(event.target as Element).matches("input, textarea")) event.preventDefault();
}

window.addEventListener("error", (event) => reportUnhandled(event.error));
window.addEventListener("unhandledrejection", (event) => reportUnhandled(event.reason));
window.addEventListener("contextmenu", suppressBrowserMenu);

// Without its preferences the interface still works, on the defaults. What else the first screen
// depends on is asked for beside them, so that it is drawn once, as it will stay.
const loads = [loadPreferences(), loadPrivacy(), loadAccount(), loadLibraryStatus()];
await Promise.all(loads.map((load) => load.catch(reportUnhandled)));
startReporting();
applyLook();
openOnRememberedShoot();
const root = createRoot(document.getElementById("root") as HTMLElement);
await drawFirstScreen(
  () => flushSync(() => root.render(<App />)),
  accountLetsIn() && isOpen() ? readWantedPhotos() : undefined,
);

import { type CullAfterImportSource, invoke } from "@/ipc";
import { Setting } from "@/preferences";
import { report } from "@/reporting";

export const autoAdvance = new Setting(
  true,
  () => invoke("settings_auto_advance"),
  (enabled) => invoke("settings_set_auto_advance", { enabled }),
);

export const cullAfterImport = new Setting(
  true,
  () => invoke("settings_cull_after_import_get"),
  (enabled) => invoke("settings_cull_after_import_set", { enabled }),
);

export function chooseCullAfterImport(enabled: boolean, source: CullAfterImportSource) {
  cullAfterImport
    .whenSaved((saved) =>
      report.event({ name: "cull_after_import_toggled", enabled: saved, source }),
    )
    .choose(enabled);
}

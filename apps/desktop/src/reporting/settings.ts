import type { Setting, SettingValue } from "@/ipc/bindings";
import { report } from "./report";

export function reportSetting(setting: Setting, value: boolean | SettingValue) {
  const change =
    typeof value === "boolean"
      ? ({ kind: "enabled", value } as const)
      : ({ kind: "choice", value } as const);
  report.event({ name: "settings_changed", setting, value: change });
}

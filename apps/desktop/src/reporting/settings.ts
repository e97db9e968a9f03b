import type { EventInput, Setting, SettingValue } from "@/ipc/bindings";
import { report } from "./report";

export function settingChanged(setting: Setting, value: boolean | SettingValue): EventInput {
  const change =
    typeof value === "boolean"
      ? ({ kind: "enabled", value } as const)
      : ({ kind: "choice", value } as const);
  return { name: "settings_changed", setting, value: change };
}

export function reportSetting(setting: Setting, value: boolean | SettingValue) {
  report.event(settingChanged(setting, value));
}

import { invoke } from "@/ipc";
import { range } from "@/lib/numbers";
import { Setting } from "@/preferences";
import { reportSetting } from "@/reporting";

const USUAL_HOUR = 4;

/** The hour at which a day begins, so that a party that runs late stays one shoot. */
export const dayBoundary = new Setting(
  USUAL_HOUR,
  () => invoke("settings_day_boundary_hour"),
  (hour) => invoke("settings_set_day_boundary_hour", { hour }),
).whenSaved((hour) => reportSetting("dayBoundary", hour !== USUAL_HOUR));

export const DAY_BOUNDARIES = range(0, 8).map((value) => ({
  value,
  label: value === 0 ? "Midnight" : `0${value}:00`,
}));

import { type Appearance, invoke } from "@/ipc";
import { useStore } from "@/lib/store";
import { reportSetting } from "@/reporting";
import { oneOf, Preference } from "./preference";

export const INTERFACE_SIZES = [100, 115, 130, 150] as const;

export const appearance = new Preference(
  "vorlen.appearance",
  oneOf<Appearance>(["system", "light", "dark"], "system"),
  (chosen) => invoke("appearance_set", { appearance: chosen }),
);

/** From -100 (cool) to 100 (warm). */
export const warmth = new Preference("vorlen.warmth", {
  read: (text) => Number(text ?? 0),
  write: String,
});

export const interfaceSize = new Preference("vorlen.interfaceSize", oneOf(INTERFACE_SIZES, 100));

appearance.whenSaved((chosen) => reportSetting("appearance", chosen));
interfaceSize.whenSaved((size) => reportSetting("interfaceSize", `${size}`));
warmth.whenSaved((value) => {
  const tinted = value < 0 ? "cool" : "warm";
  reportSetting("warmth", Math.abs(value) <= 20 ? "neutral" : tinted);
});

/** Keeps the style tokens in step with the three preferences and with the desktop's own look. */
export function applyLook() {
  const root = document.documentElement;
  const desktopIsDark = matchMedia("(prefers-color-scheme: dark)");
  const apply = () => {
    const desktopLook = desktopIsDark.matches ? "dark" : "light";
    root.dataset.look = appearance.get() === "system" ? desktopLook : appearance.get();
    root.style.setProperty("--warmth", String(warmth.get() / 100));
    root.style.setProperty("--interface-scale", String(interfaceSize.get() / 100));
  };
  desktopIsDark.addEventListener("change", apply);
  for (const preference of [appearance, warmth, interfaceSize]) preference.subscribe(apply);
  apply();
}

/** The pixels in one rem, for layout that is computed rather than styled. */
export function useRem() {
  return (16 * useStore(interfaceSize)) / 100;
}

import { flag, Preference } from "@/preferences";
import { reportSetting } from "@/reporting";
import { ACTIONS, type ActionName } from "./table";

/** When off, a shortcut that would type a character needs Alt as well. */
export const singleKeyShortcuts = new Preference(
  "vorlen.singleKeyShortcuts",
  flag(true, ["on", "off"]),
).whenSaved((on) => reportSetting("singleKeyShortcuts", on ? "on" : "off"));

const KEY_CAPS: Record<string, string> = {
  ArrowLeft: "←",
  ArrowRight: "→",
  ArrowUp: "↑",
  ArrowDown: "↓",
  Escape: "Esc",
  PageUp: "Page Up",
  PageDown: "Page Down",
  ContextMenu: "Menu",
  "-": "−",
};

const typesCharacter = (chord: string) => /^(Shift\+)?.$/.test(chord);

/** The chords that run an action under the present preferences. */
export function chordsOf(name: ActionName) {
  const { keys } = ACTIONS[name];
  if (singleKeyShortcuts.get()) return keys;
  return keys.map((chord) => (typesCharacter(chord) ? `Alt+${chord}` : chord));
}

/** The key caps of an action's shortcut, if it has one. */
export function keysOf(name: ActionName) {
  return chordsOf(name)[0]
    ?.split(/\+(?=.)/)
    .map((key) => KEY_CAPS[key] ?? key);
}

function keyName({ key, code }: KeyboardEvent) {
  if (key === " ") return "Space";
  // On layouts without Latin letters, go by the position of the key.
  const byPosition = /^\p{L}$/u.test(key) && !/^\p{sc=Latin}$/u.test(key);
  if (byPosition && code.startsWith("Key")) return code.slice("Key".length);
  return key.length === 1 ? key.toUpperCase() : key;
}

/** The chord that a key press spells, in the notation of the table. */
export function chordOf(event: KeyboardEvent) {
  const key = keyName(event);
  // A symbol is itself whether or not the layout needs Shift to type it.
  const isSymbol = /^[^A-Z]$/.test(key);
  const modifiers = [
    event.metaKey && "Meta",
    event.ctrlKey && "Ctrl",
    event.altKey && "Alt",
    event.shiftKey && !isSymbol && "Shift",
  ];
  return [...modifiers.filter(Boolean), key].join("+");
}

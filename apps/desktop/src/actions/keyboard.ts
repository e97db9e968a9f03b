import { chordOf, chordsOf } from "./chords";
import { offers } from "./registry";
import { ACTIONS, type ActionName } from "./table";

const TEXT_ENTRY = "input, textarea";
const CONTROL = 'button, [role="slider"]';
const MODAL = '[role="dialog"], [role="menu"]';
const EDITING_CHORD = /^Ctrl\+(Shift\+)?([ACVXYZ]|Arrow\w+|Home|End|Delete|Backspace)$/;

/** Whether the focused control has its own use for the chord. */
function belongsToControl(chord: string, focused: Element) {
  if (focused.matches(TEXT_ENTRY)) return !chord.startsWith("Ctrl+") || EDITING_CHORD.test(chord);
  return (chord === "Enter" || chord === "Space") && focused.matches("button");
}

function findHandler(chord: string, focused: Element) {
  const modal = [...document.querySelectorAll(MODAL)].at(-1);
  for (const { handlers, within } of offers.get()) {
    if (within && !within.current?.contains(focused)) continue;
    if (modal && !modal.contains(within?.current ?? null)) continue;
    for (const name of Object.keys(handlers.current) as ActionName[]) {
      const run = handlers.current[name];
      if (run && chordsOf(name).includes(chord)) return { name, run };
    }
  }
}

/** Keys that came while an earlier one waits for what it acts on, in the order they came. */
const heldKeys: (() => void)[] = [];
let holding = false;

/**
 * Finishes the key being handled with `rest` once `ready` has settled. The keys that come meanwhile
 * wait for it and then run in the order they came, each as it would have after those before it.
 */
export function finishKeyLater(ready: Promise<unknown>, rest: () => void) {
  heldKeys.unshift(rest);
  holding = true;
  void ready.finally(() => {
    holding = false;
    runHeldKeys();
  });
}

function runHeldKeys() {
  while (!holding && heldKeys.length > 0) {
    const next = heldKeys.shift();
    try {
      next?.();
    } catch (error) {
      // One key that fails leaves the others to run, as it would have had it not waited.
      setTimeout(() => {
        throw error;
      });
    }
  }
}

/** Runs the action of a key with what has the focus now. */
function runKey(chord: string, repeat: boolean) {
  const found = findHandler(chord, document.activeElement ?? document.body);
  if (found && (!repeat || ACTIONS[found.name].repeats)) found.run("shortcut");
}

function onKeyDown(event: KeyboardEvent) {
  if (event.defaultPrevented || event.isComposing) return;
  const chord = chordOf(event);
  const focused = document.activeElement ?? document.body;
  if (belongsToControl(chord, focused)) return;
  if (!findHandler(chord, focused)) return;
  event.preventDefault();
  const { repeat } = event;
  if (holding || heldKeys.length > 0) heldKeys.push(() => runKey(chord, repeat));
  else runKey(chord, repeat);
}

/** Turns key presses into actions. While a dialog or menu is open, only its own actions count. */
export function listenForShortcuts() {
  const listening = new AbortController();
  const early = { capture: true, signal: listening.signal };
  let tabbing = false;

  // A control that was clicked holds the focus too, but the next key is meant for the photos.
  function releaseClickedControl(event: KeyboardEvent) {
    tabbing ||= event.key === "Tab";
    const focused = document.activeElement as HTMLElement | null;
    if (tabbing || event.key === "Shift" || !focused?.matches(CONTROL) || focused.closest(MODAL))
      return;
    event.stopPropagation();
    focused.blur();
    onKeyDown(event);
  }
  const notePointer = () => {
    tabbing = false;
  };

  window.addEventListener("pointerdown", notePointer, early);
  window.addEventListener("keydown", releaseClickedControl, early);
  window.addEventListener("keydown", onKeyDown, { signal: listening.signal });
  return () => listening.abort();
}

import { report, reportCommand } from "@/reporting";
import type { Commands } from "./bindings";
import { IpcError } from "./errors";

declare global {
  interface Window {
    webkit: { messageHandlers: { vorlen: { postMessage(message: string): Promise<string> } } };
  }
}

export type CommandName = keyof Commands;
export type ArgsOf<Name extends CommandName> = Commands[Name]["args"];
export type ResultOf<Name extends CommandName> = Commands[Name]["result"];
type ArgsParameter<Name extends CommandName> =
  Record<string, never> extends ArgsOf<Name> ? [args?: ArgsOf<Name>] : [args: ArgsOf<Name>];

const OVERDUE_MS = 30_000;

/** These take as long as the user or the network does, so they are never overdue. */
const UNTIMED: ReadonlySet<string> = new Set([
  "update_download",
  "library_choose_folder",
  "import_pick_source",
  "handoff_pick_package",
  "settings_choose_backup_location",
  "settings_choose_new_shoots_location",
  "catalog_locate_folder",
  "catalog_locate_original",
]);

/** The answer to a call that was meant for a library other than the one open now. */
export const LIBRARY_CHANGED = "library_changed";

/**
 * Which opening of a library this page shows. Every catalog numbers its photos and shoots from 1,
 * so each call names it, and the native side acts on no other library. It is set once: a page
 * that is to show another library is loaded afresh.
 */
let loadedLibrary: number | undefined;
let onLibraryChanged = () => {};

export function loadLibrary(opening: number) {
  loadedLibrary ??= opening;
}

/** `changed` runs once a call is refused because another library has opened since. */
export function whenLibraryChanged(changed: () => void) {
  onLibraryChanged = changed;
}

/** What calls wait for before they are sent, while anything does. */
let holding: Promise<void> | undefined;

/**
 * Has the calls made from now until `until` settles sent once it has, in the order they were made.
 * A screen's parts ask for what they show as they appear, and their answers, each worked through
 * as it comes, would otherwise hold up the frame that shows the screen.
 */
export function holdCallsUntil(until: Promise<unknown>) {
  const held = until.then(
    () => {},
    () => {},
  );
  holding = held;
  // Before the held calls go, since this was asked for before any of them.
  void held.then(() => {
    if (holding === held) holding = undefined;
  });
}

/** For the reports themselves, whose failure must not be reported in turn. */
export async function invokeUnreported<Name extends CommandName>(
  command: Name,
  args: ArgsOf<Name>,
): Promise<ResultOf<Name>> {
  if (holding) await holding;
  const message = JSON.stringify({ invoke: command, args, library: loadedLibrary });
  const answer = JSON.parse(await window.webkit.messageHandlers.vorlen.postMessage(message));
  if ("error" in answer) {
    const error = new IpcError(answer.error);
    if (error.code === LIBRARY_CHANGED) onLibraryChanged();
    throw error;
  }
  return answer.ok;
}

/**
 * Runs a native command and rejects with an `IpcError` when it fails. An overdue call is reported
 * but still awaited: its work may yet land.
 */
export async function invoke<Name extends CommandName>(
  command: Name,
  ...[args]: ArgsParameter<Name>
): Promise<ResultOf<Name>> {
  let reported = false;
  const reportOnce = (outcome: "rejected" | "timeout") => {
    if (!reported) report.error({ kind: "ipc_failure", command, outcome });
    reported = true;
  };
  const timer = UNTIMED.has(command) ? undefined : setTimeout(reportOnce, OVERDUE_MS, "timeout");
  try {
    const result = await invokeUnreported(command, (args ?? {}) as ArgsOf<Name>);
    reportCommand(command, args as ArgsOf<Name>, result);
    return result;
  } catch (error) {
    if (!(error instanceof IpcError && error.accountedFor)) reportOnce("rejected");
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

/** Runs a command whose answer nobody needs and whose failure the user can do nothing about. */
export function tell<Name extends CommandName>(command: Name, ...args: ArgsParameter<Name>) {
  invoke(command, ...args).catch(() => report.ignored("already_reported"));
}

import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import {
  errorCode,
  invoke,
  type LibraryStatus,
  listen,
  loadLibrary,
  queryClient,
  whenLibraryChanged,
} from "@/ipc";
import { Store } from "@/lib/store";
import { failureCode, report } from "@/reporting";

const KEY = ["library-status"];
const UPGRADING_KEY = ["library-upgrading"];
const POLL_MS = 100;
const TOLD_AFTER_RELOAD = "vorlen-told-after-reload";

function noteLoaded(status: LibraryStatus) {
  if (status.kind === "ready") loadLibrary(status.opening);
  return status;
}

const STATUS = { queryKey: KEY, queryFn: () => invoke("library_status").then(noteLoaded) };

/** Asks how the library stands before the first screen is drawn. Never rejects. */
export const loadLibraryStatus = () => queryClient.prefetchQuery(STATUS);

/** The native side sends no event for this, so it is polled while start-up is still deciding. */
export function useLibraryStatus() {
  return useQuery({
    ...STATUS,
    refetchInterval: ({ state }) =>
      state.data?.kind === "loading" || state.data?.kind === "reopening" ? POLL_MS : false,
    refetchIntervalInBackground: true,
  });
}

/**
 * While a library stays open its status changes only when the native side says so, as when its
 * drive came back without the last decisions.
 */
export function useStatusChanges() {
  useEffect(() => listen("decisions-unwritten", rereadLibraryStatus), []);
}

export const rereadLibraryStatus = () => void queryClient.invalidateQueries({ queryKey: KEY });

/**
 * How far the catalog of the library that the user chose is being updated for this version, polled
 * while `opening`; null while it is not. A reopening says it in its status instead.
 */
export function useUpgrading(opening: boolean) {
  const { data } = useQuery({
    queryKey: UPGRADING_KEY,
    queryFn: () => invoke("library_upgrading"),
    enabled: opening,
    refetchInterval: opening ? POLL_MS : false,
    refetchIntervalInBackground: true,
  });
  return opening ? (data ?? null) : null;
}

/** Whether a library is open, as far as the page has heard. */
export const isOpen = () => queryClient.getQueryData<LibraryStatus>(KEY)?.kind === "ready";

/** True while another library is opening in place of the one shown, which then takes no edits. */
export const libraryOpening = new Store(false);

/** Says `text` once the page has loaded afresh, since loading forgets every toast. */
export function tellAfterReload(text: string) {
  sessionStorage.setItem(TOLD_AFTER_RELOAD, JSON.stringify([...toldBeforeReload(), text]));
}

/**
 * Like `tellAfterReload`, for work under way, whose account changes as it goes: the latest `text`
 * under `key` is told, unless it was taken back with `null` once the work was done.
 */
export function keepToldAfterReload(key: string, text: string | null) {
  if (text === null) sessionStorage.removeItem(`${TOLD_AFTER_RELOAD}:${key}`);
  else sessionStorage.setItem(`${TOLD_AFTER_RELOAD}:${key}`, text);
}

function toldBeforeReload(): string[] {
  const told: unknown = JSON.parse(sessionStorage.getItem(TOLD_AFTER_RELOAD) ?? "[]");
  return Array.isArray(told) ? told.filter((text) => typeof text === "string") : [];
}

const keptKeys = () =>
  Array.from({ length: sessionStorage.length }, (_, index) => sessionStorage.key(index) ?? "")
    .filter((key) => key.startsWith(`${TOLD_AFTER_RELOAD}:`))
    .sort();

/** What the page before this one had to tell; each is handed out once. */
export function takeToldBeforeReload() {
  const kept = keptKeys();
  const told = [...toldBeforeReload(), ...kept.map((key) => sessionStorage.getItem(key) ?? "")];
  sessionStorage.removeItem(TOLD_AFTER_RELOAD);
  for (const key of kept) sessionStorage.removeItem(key);
  return told;
}

let reloading = false;

// Ids, pictures and history all belong to one library; a fresh page forgets every one of them.
// Those whose calls were refused say so first, which is why the page waits for them.
function loadAfresh() {
  if (reloading) return;
  reloading = true;
  setTimeout(() => location.reload());
}
whenLibraryChanged(loadAfresh);

/** Runs a command that opens a library, and shows the outcome. */
export async function enterLibrary(open: () => Promise<LibraryStatus>) {
  const switching = isOpen();
  queryClient.removeQueries({ queryKey: UPGRADING_KEY }); // Of the library opened before.
  libraryOpening.set(switching);
  try {
    const status = await open();
    if (switching) loadAfresh();
    else queryClient.setQueryData(KEY, noteLoaded(status));
  } catch (error) {
    libraryOpening.set(false);
    report.event({ name: "library_open_failed", error_code: failureCode(errorCode(error)) });
    // A refusal may be a status of its own, but must not take an open library off the screen.
    if (!switching) await queryClient.invalidateQueries({ queryKey: KEY });
    throw error;
  }
}

/** Asks for a library's folder and opens it. */
export async function openExistingLibrary() {
  if (await invoke("library_choose_folder")) await enterLibrary(() => invoke("library_open"));
}

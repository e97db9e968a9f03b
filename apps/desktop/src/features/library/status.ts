import { useQuery } from "@tanstack/react-query";
import { errorCode, invoke, type LibraryStatus, queryClient } from "@/ipc";
import { failureCode, report } from "@/reporting";

const KEY = ["library-status"];
const POLL_MS = 100;

/** The native side sends no event for this, so it is polled while start-up is still deciding. */
export function useLibraryStatus() {
  return useQuery({
    queryKey: KEY,
    queryFn: () => invoke("library_status"),
    refetchInterval: ({ state }) =>
      state.data?.kind === "loading" || state.data?.kind === "reopening" ? POLL_MS : false,
    refetchIntervalInBackground: true,
  });
}

const isOpen = () => queryClient.getQueryData<LibraryStatus>(KEY)?.kind === "ready";

/** Runs a command that opens a library, and shows the outcome. */
export async function enterLibrary(open: () => Promise<LibraryStatus>) {
  const switching = isOpen();
  try {
    const status = await open();
    // Ids, pictures and history all belong to one library; a fresh page forgets every one of them.
    if (switching) location.reload();
    else queryClient.setQueryData(KEY, status);
  } catch (error) {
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

import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { changeGuides } from "@/features/guides/guides";
import { dismissJobsOfGoneShoots } from "@/features/import/jobs";
import { catalogKey } from "@/features/library/catalog";
import {
  type FirstRunSample,
  invoke,
  invokeUnreported,
  listen,
  queryClient,
  type SampleFailure,
  type SamplePhase,
  type SampleStatus,
} from "@/ipc";

const STATUS_KEY = catalogKey("sample-status");

/** Work under way, which can be cancelled. */
export const isPending = (phase: SamplePhase) =>
  phase === "downloading" || phase === "verifying" || phase === "prepared" || phase === "importing";

/** The sample's status, or nothing in a build that offers no sample. */
export function useSampleStatus(): SampleStatus | undefined {
  return (
    useQuery({
      queryKey: STATUS_KEY,
      // Refused only where the build has no sample, and that is no failure to report.
      queryFn: () => invokeUnreported("sample_status", {}).catch(() => null),
    }).data ?? undefined
  );
}

/** Whether to offer the sample. The native side says yes once a library, and the page is made
 * afresh for each library, so the answer is kept for as long as the page lives. */
export function useSampleOffer() {
  return useQuery({
    queryKey: ["sample-offer"],
    queryFn: () => invoke("sample_offer"),
  }).data;
}

const OUTCOMES: Partial<Record<SamplePhase, FirstRunSample>> = {
  ready: "imported",
  failed: "failed",
  cancelled: "cancelled",
};

// How many statuses the events have brought, so that an answer can tell whether one came first.
let statusEvents = 0;

/** Keeps the status up to date from its events, and notes how the first run went. */
export function useSampleEvents() {
  useEffect(
    () =>
      listen("sample-status", (status) => {
        statusEvents += 1;
        queryClient.setQueryData(STATUS_KEY, status);
        const outcome = OUTCOMES[status.phase];
        if (outcome) void changeGuides({ kind: "first_run_sample", state: outcome });
      }),
    [],
  );
}

/** A run may stop, as it does at once when offline, before its start is answered; the answer
 * then says less than the event that came first, and is dropped. */
export async function startSample() {
  const seen = statusEvents;
  const started = await invoke("sample_start");
  if (statusEvents === seen) queryClient.setQueryData(STATUS_KEY, started);
}

export async function cancelSample() {
  queryClient.setQueryData(STATUS_KEY, await invoke("sample_cancel"));
}

export async function removeSample() {
  queryClient.setQueryData(STATUS_KEY, await invoke("sample_remove"));
  // The sample's import card spoke of a shoot that has gone with it.
  await dismissJobsOfGoneShoots();
}

const FAILURES: Record<SampleFailure, string> = {
  network: "The download was interrupted. Check the connection and try again.",
  server: "The sample photos are not available right now. Try again later.",
  verify: "The download was damaged, so nothing was kept. Try again.",
  storage: "The sample photos could not be stored on this computer.",
  in_use: "The sample photos are in use by another library.",
  import: "The sample photos were downloaded but could not be added to this library.",
};

/** What to say of a run that stopped, or nothing. */
export function stoppedReason(status: SampleStatus) {
  switch (status.phase) {
    case "failed":
      return FAILURES[status.failure ?? "import"];
    case "offline":
      return "This computer is offline. Connect to the internet and try again.";
    case "metered":
      return "The connection is metered, so nothing was downloaded.";
    case "disk":
      return "There is not enough free space for the sample photos.";
    case "existing_library":
      return "The sample stopped because another library was opened.";
    default:
      return undefined;
  }
}

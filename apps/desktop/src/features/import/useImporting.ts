import { useEffect } from "react";
import { useActions, type Via } from "@/actions";
import { removedShoots } from "@/features/shoots/commands";
import { invoke, useListening, useNativeEvent } from "@/ipc";
import { sentence } from "@/lib/format";
import { toast, toastFailure } from "@/ui";
import { concludeCompletedJobs } from "./afterImport";
import { useCardPrompt } from "./copy/useCardPrompt";
import { dayBoundary } from "./dayBoundary";
import { showImportSheet } from "./ImportSheet";
import { dismissJobsOf, dismissJobsOfGoneShoots, jobs, loadJobs, noteProgress } from "./jobs";

const REFUSED = "That cannot be imported";

function pickFolder(via: Via) {
  invoke("import_pick_source").then(
    (source) => source && showImportSheet(source, via),
    toastFailure(REFUSED),
  );
}

/** Lets folders be picked or dropped, and follows their imports, while a library is open. */
export function useImporting() {
  useActions({ "sidebar.import": pickFolder });
  useNativeEvent("source-dropped", ({ source }) => showImportSheet(source, "drag"));
  useNativeEvent("source-drop-refused", ({ error }) =>
    toast({ tone: "error", text: REFUSED, detail: sentence(error.message) }),
  );
  // A folder dropped before the library screen was up is taken up now.
  useListening("drops");
  useCardPrompt();
  useNativeEvent("job-progress", noteProgress);
  useEffect(() => {
    dayBoundary.load();
    loadJobs()
      .then(dismissJobsOfGoneShoots)
      .catch(toastFailure("Unfinished imports could not be listed"));
    return jobs.subscribe(concludeCompletedJobs);
  }, []);
  useEffect(() => removedShoots.subscribe(() => dismissJobsOf(removedShoots.get())), []);
}

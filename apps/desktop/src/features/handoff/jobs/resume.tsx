import { invoke } from "@/ipc";
import { confirm, Notice } from "@/ui";
import { approve, FolderList, type FolderSet, folderWarnings, notYetApproved } from "../Folders";
import { refusalOf } from "../messages";
import { followRun, type Job } from "./jobs";

async function mayWriteTo(folders: FolderSet) {
  const unapproved = notYetApproved(folders);
  if (unapproved.length === 0) return true;
  const warnings = folderWarnings(unapproved).join(" ");
  return confirm({
    title: "Continue this hand-off?",
    description: "The remaining files will be added here. No existing file is changed.",
    confirmLabel: "Continue",
    details: (
      <>
        <FolderList folders={folders.destinations} />
        {warnings && <Notice tone="warning">{warnings}</Notice>}
      </>
    ),
  });
}

/** Runs a job again, first planning anew the failed photo that `retry_sequence` belongs to. */
export async function resumeJob(job: Job, retry_sequence?: string) {
  const request = { job_uid: job.uid };
  const resume = () => invoke("handoff_resume", { request: { ...request, retry_sequence } });
  const folders = await invoke("handoff_restore", { request });
  const { written, pending_outputs } = await invoke("handoff_report", { request });
  try {
    await resume();
  } catch (error) {
    // After a restart the folders have to be confirmed again.
    if (refusalOf(error) !== "consent_required") throw error;
    if (!(await mayWriteTo(folders))) return;
    await approve(folders);
    await resume();
  }
  // A resumed run counts only what it writes itself; the row shows the whole job.
  const before = Number(written);
  void followRun(job, before + Number(pending_outputs) || undefined, before);
}

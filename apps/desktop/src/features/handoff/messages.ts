import {
  errorMessage,
  type HandoffDestinationError,
  type HandoffJobError,
  type HandoffPrepareRequest,
  IpcError,
} from "@/ipc";
import { toast } from "@/ui";

type Code = HandoffDestinationError | HandoffJobError;

const MESSAGES: Partial<Record<Code, string>> = {
  no_catalog_open: "No library is open.",
  invalid_request: "These settings cannot be used.",
  photo_unavailable: "Some photos cannot be read. Check that their drive is connected.",
  shoot_root_unavailable:
    "This shoot has no single folder that can hold its Selects. Choose another folder.",
  destination_required: "Choose a folder for the files.",
  destination_refused:
    "That folder cannot be used. It must be connected, writable and outside the folders that hold your originals.",
  destination_changed: "A different folder is at that place now. Choose the folder again.",
  destination_unavailable: "The folder’s drive is not connected.",
  destination_cannot_rename_safely:
    "That drive cannot rename a file without replacing another, so nothing can be written to it safely. Choose a folder on another drive.",
  destination_cannot_publish: "Files cannot be written safely to that drive. Choose another.",
  destination_full: "That drive is full.",
  destination_not_answering:
    "The folder’s drive does not answer. Try again once it does, or choose a folder on another drive.",
  consent_required: "The folder has to be approved again.",
  token_unknown: "Choose the folder again.",
  plan_changed: "The photos or the folder have changed since this was planned.",
  job_unavailable: "This hand-off is not in the library.",
  job_busy:
    "This hand-off is still running, or a drive has still to finish its last call. Try again once it has.",
  writer_failed: "Something could not be read or written. Check the drive and its free space.",
  source_not_found: "The library’s folders could not be read.",
  not_supported_yet: "This computer cannot do that yet.",
  host_action_failed: "The system could not complete the action.",
};

/** A refusal whose cause the page found out, which its code alone would have told wrongly. */
export class Explained extends Error {
  override readonly name = "Explained";
  constructor(
    readonly words: string,
    readonly refusal: unknown,
  ) {
    super(words);
  }
}

/** The decisions that a plan waited for failed to land, so the plan was not made. */
export const unsavedDecisions = (error: unknown) =>
  new Explained(
    `The latest decisions are not saved yet, and a plan made now would leave them out. ${errorMessage(error)}`,
    error,
  );

/**
 * A drive that cannot rename a file without replacing another refused the folder that the plan
 * found by itself: beside the originals, or the shoot's own Selects folder. What can be done
 * instead depends on which it was.
 */
export function renameWouldReplace(request: HandoffPrepareRequest, error: unknown) {
  if (refusalOf(error) !== "destination_cannot_rename_safely") return undefined;
  if (request.target === "lightroom_xmp") {
    const words =
      "The originals’ drive cannot rename a file without replacing another, so sidecars cannot be written beside them safely. Hand them off as a Package to a folder on another drive instead.";
    return new Explained(words, error);
  }
  if (request.target === "selects" && !request.destination_token) {
    const words =
      "The shoot’s drive cannot rename a file without replacing another, so its Selects cannot be written inside it safely. Choose a folder on another drive.";
    return new Explained(words, error);
  }
  return undefined;
}

/** The hand-off commands fail with a bare code. */
export const refusalOf = (error: unknown) =>
  error instanceof IpcError ? (error.detail as Code) : undefined;

export function explain(error: unknown) {
  if (error instanceof Explained) return error.words;
  const code = refusalOf(error);
  return (code && MESSAGES[code]) ?? "Something went wrong.";
}

export const toastRefusal = (text: string) => (error: unknown) =>
  toast({ tone: "error", text, detail: explain(error) });

import type { LibraryStatus, LockRefusal, ReopenCause, Upgrade } from "@/ipc";
import { formatBytes } from "@/lib/format";

export type WayOut = "retry" | "locate" | "open" | "create";

export interface Message {
  title: string;
  text: string;
  /** The likeliest first. */
  ways: WayOut[];
  /** Of long work under way: what it does now, and its share done when that is known. */
  progress?: { label: string; share?: number };
}

const TRY_FIRST: WayOut[] = ["retry", "open", "create"];
const FROM_BACKUP = "The library's backups folder may hold an earlier copy of its catalog.";

function reopenFailure(name: string, cause: ReopenCause): Message {
  const failed = (text: string) => ({
    title: `${name} could not be opened`,
    text,
    ways: TRY_FIRST,
  });
  switch (cause.kind) {
    case "catalog_offline":
      return {
        title: `${name} is on a drive that is not connected`,
        text: `Connect ${cause.drive ? `“${cause.drive}”` : "the drive"}, then try again.`,
        ways: ["retry", "locate", "create"],
      };
    case "not_found":
      return {
        title: `${name} is not where it was`,
        text: "Its folder was moved, renamed or deleted, or no longer holds a catalog. If you moved it, show Vorlen where it is now.",
        ways: ["locate", "retry", "create"],
      };
    case "timed_out":
      return failed("Opening it took too long. Its drive may still be waking up.");
    case "busy":
      return failed("Its catalog is busy. Trying again in a moment should work.");
    case "unreadable":
      return failed("Its catalog could not be read as a Vorlen library. Nothing was changed.");
    case "damaged":
      return failed(`Its catalog is damaged. Your photos were not touched. ${FROM_BACKUP}`);
    case "needs_recovery":
      return failed(
        `Its catalog was made by a newer Vorlen, or needs recovery. Nothing was changed. ${FROM_BACKUP}`,
      );
    case "upgrade_failed":
      return failed(
        cause.room_needed
          ? `Vorlen backs up its catalog before updating it for this version, and that needs ${formatBytes(cause.room_needed)} free on its drive. Free up space there, then try again. Nothing was changed.`
          : "Its catalog could not be updated for this version of Vorlen. Check that its drive has free space, then try again.",
      );
    case "other":
      return failed("Check that you are allowed to read and change its folder, then try again.");
  }
}

// Leaving it halfway would gain nothing: the update goes on until the catalog is done.
export function upgrading(label: string, { done, steps }: Upgrade): Message {
  return {
    title: `Updating “${label}” for this version…`,
    text: "Vorlen backs up its catalog first, then brings it up to date. For a large library this can take a few minutes. Your photos are not touched.",
    ways: [],
    progress: {
      label:
        done === 0
          ? "Backing up the catalog"
          : `Updating the catalog, step ${done} of ${steps - 1}`,
      // The backup is one long step, which shows that it goes on rather than a bar that stays put.
      share: done === 0 ? undefined : done / steps,
    },
  };
}

function lockRefusal(refusal: LockRefusal, text: string): Message {
  switch (refusal) {
    case "in_use":
      return { title: "The library is in use", text, ways: TRY_FIRST };
    case "lock_failed":
      return { title: "The library could not be locked", text, ways: ["retry"] };
    case "not_writable":
      // No retry changes what this account may do.
      return { title: "This account may not change the library", text, ways: ["locate", "create"] };
    case "read_only":
      // The drive may be mounted again with writing allowed, or its lock switch moved.
      return {
        title: "The library's drive is read-only",
        text,
        ways: ["retry", "locate", "create"],
      };
  }
}

/** What to tell the user while no library is open. */
export function messageFor(status: Exclude<LibraryStatus, { kind: "ready" | "loading" }>): Message {
  switch (status.kind) {
    case "welcome":
      return {
        title: "From a full card to the keepers.",
        text: "Vorlen copies your photos safely, lets you cull them at the speed of the keyboard and hands the best to your editor.",
        ways: ["create", "open"],
      };
    case "reopening":
      if (status.upgrade) return upgrading(status.label, status.upgrade);
      return {
        title: `Opening “${status.label}”…`,
        text: "This can take a moment if its drive was asleep.",
        ways: ["locate", "create"],
      };
    case "reopen_failed":
      return reopenFailure(`“${status.label}”`, status.cause);
    case "lock_refused":
      return lockRefusal(status.refusal, status.message);
    case "network_catalog":
      return {
        title: "The library is on a network drive",
        text: status.message,
        ways: ["locate", "retry", "create"],
      };
    case "dev_override_failed":
      return {
        title: "The development library could not be opened",
        text: "Correct or unset VORLEN_DEV_CATALOG_PATH, then start Vorlen again.",
        ways: [],
      };
  }
}

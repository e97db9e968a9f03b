import type { ErrorCode, ImportErrorCode, LibraryErrorCode } from "@/ipc/bindings";

const SHARED: { [Code in ImportErrorCode | LibraryErrorCode]?: ErrorCode } = {
  not_allowed: "permission_denied",
  destination_denied: "permission_denied",
  not_found: "file_missing",
  root_unavailable: "file_missing",
  network_catalog: "network_catalog",
  timed_out: "timeout",
  folder_not_answering: "timeout",
  library_in_use: "conflict",
  busy: "conflict",
  legacy: "corrupt_data",
  invalid_catalog: "corrupt_data",
  damaged: "corrupt_data",
  needs_recovery: "corrupt_data",
  upgrade_failed: "database",
  catalog_failed: "database",
  import_catalog_failed: "database",
  catalog_disk_full: "disk_full",
  copy_aborted: "io",
  catalog_drive_away: "library_unavailable",
  setting_unreadable: "io",
  job_not_saved: "io",
  no_catalog_open: "library_unavailable",
  internal_error: "internal",
};

/** The code that reports share, for one of a library's or an import's own. */
export function failureCode(code: string | undefined): ErrorCode {
  return SHARED[code as keyof typeof SHARED] ?? "unavailable";
}

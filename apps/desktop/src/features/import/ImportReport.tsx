import { useInfiniteQuery } from "@tanstack/react-query";
import { FolderOpen, LayoutGrid } from "lucide-react";
import { PARTLY_READ } from "@/features/photos/photo";
import { NO_PREVIEW } from "@/features/photos/Thumbnail";
import { showPhoto } from "@/features/photos/view";
import { invoke, type ProblemKind } from "@/ipc";
import { formatCount, plural } from "@/lib/format";
import {
  Button,
  Dialog,
  FailedState,
  IconButton,
  LoadingState,
  openSheet,
  toastFailure,
} from "@/ui";
import "./sheets.css";

const PAGE_SIZE = 100;

const PROBLEMS: Record<ProblemKind, string> = {
  excluded_handoff_folder: "A hand-off folder, left out",
  unreadable: "Could not be read",
  cut_short: "Damaged or cut short",
  unsupported: "Not a supported type",
  already_imported: "Already in the library",
  verify_failed: "The copy did not match",
  durability_failed: "The copy is not confirmed on disk",
  copy_failed: "Could not be copied",
  same_name: "That name was already taken",
  temp_left: "A temporary file was left behind",
  backup_failed: "In the library, but not backed up",
  backup_source_changed: "Changed since its copy was made, so not backed up",
  no_preview: NO_PREVIEW,
  partly_read: PARTLY_READ,
};

function ImportReport({
  jobId: job_id,
  label,
  onClose,
}: {
  jobId: string;
  label: string;
  onClose(): void;
}) {
  const report = useInfiniteQuery({
    queryKey: ["import-report", job_id],
    queryFn: ({ pageParam: offset }) =>
      invoke("import_report", { request: { job_id, offset, limit: PAGE_SIZE } }),
    initialPageParam: 0,
    getNextPageParam: ({ total }, _pages, offset) =>
      offset + PAGE_SIZE < Number(total) ? offset + PAGE_SIZE : undefined,
    gcTime: 0,
  });
  const first = report.data?.pages[0];
  const reveal = (index: number | null) =>
    invoke("import_report_reveal", { request: { job_id, index } }).catch(
      toastFailure("It could not be shown"),
    );

  const footer = (
    <>
      <Button variant="quiet" icon={FolderOpen} onClick={() => reveal(null)}>
        Show folder
      </Button>
      <Button variant="primary" data-autofocus onClick={onClose}>
        Done
      </Button>
    </>
  );
  return (
    <Dialog
      title={`Report for “${label}”`}
      description={
        first &&
        `${plural(first.attention, "item needs", "items need")} a look. Nothing was changed or deleted.`
      }
      size="medium"
      footer={footer}
      onClose={onClose}
    >
      {report.isPending && <LoadingState label="Reading the report…" />}
      <ul className="import-list">
        {report.data?.pages
          .flatMap((page) => page.rows)
          .map(({ index, name, kind, photo_id, shoot_id }) => (
            <li key={index}>
              <span className="truncate spacer selectable">{name}</span>
              <span className="faint">{PROBLEMS[kind]}</span>
              {photo_id ? (
                <IconButton
                  label="Show in the grid"
                  size="small"
                  icon={LayoutGrid}
                  onClick={() => {
                    onClose();
                    void showPhoto(photo_id, shoot_id);
                  }}
                />
              ) : (
                <span className="import-list-gap" aria-hidden />
              )}
              <IconButton
                label="Show in file manager"
                size="small"
                icon={FolderOpen}
                onClick={() => reveal(Number(index))}
              />
            </li>
          ))}
      </ul>
      {report.error && (
        <FailedState
          title="The report could not be read"
          error={report.error}
          onRetry={report.refetch}
        />
      )}
      {report.hasNextPage ? (
        <Button busy={report.isFetching} onClick={() => report.fetchNextPage()}>
          Show more
        </Button>
      ) : (
        first &&
        Number(first.omitted) > 0 && <p className="faint">And {formatCount(first.omitted)} more.</p>
      )}
    </Dialog>
  );
}

export function showReport(jobId: string, label: string) {
  openSheet((close) => <ImportReport jobId={jobId} label={label} onClose={close} />);
}

import { useMutation, useQuery } from "@tanstack/react-query";
import { useEffect, useId, useRef, useState } from "react";
import { locateFolder } from "@/features/folders/folders";
import { ALL_PHOTOS, navigation } from "@/features/library/navigation";
import { mode } from "@/features/loupe/mode";
import { selection } from "@/features/photos/view";
import {
  type BoundaryError,
  type EntryPoint,
  errorCode,
  errorMessage,
  type ImportSourceDto,
  IpcError,
  invoke,
  type SourceGroupingDto,
  type SourcePlanDto,
  type StartModeDto,
  tell,
} from "@/ipc";
import { report } from "@/reporting";
import { Button, Dialog, Notice, openSheet } from "@/ui";
import { awaitImportHere } from "./afterImport";
import { ensureLocation } from "./copy/FirstCopySheet";
import { otherFilesOf, WhereFields } from "./copy/WhereFields";
import { GroupingFields, useGrouping } from "./GroupingFields";
import { amendJob, reportJob } from "./jobs";
import { PlanSummary } from "./PlanSummary";
import "./sheets.css";

const LOCATABLE = new Set([
  "source_in_library_elsewhere",
  "source_contains_roots",
  "destination_in_library_elsewhere",
]);

/**
 * The library's folder that a refused source or a copy's destination is, found at another place
 * before, or that a source holds, moved there with its drive.
 */
function folderElsewhere(error: unknown) {
  const code = errorCode(error);
  if (!code || !LOCATABLE.has(code)) return null;
  if (!(error instanceof IpcError)) return null;
  return (error.detail as BoundaryError | undefined)?.root_id ?? null;
}

/** A refusal of a source that holds a folder of the library moved there, in words that say so. */
function heldElsewhere(error: Error | null) {
  return errorCode(error) === "source_contains_roots" &&
    folderElsewhere(error) &&
    error instanceof IpcError
    ? error.reworded(
        "This folder holds a folder of your library that has moved here with its drive. Locate it to find its photos here, with their decisions.",
      )
    : error;
}

/**
 * Whether the plan's estimate says that nothing new will come in: every photo file seems to be in
 * the library already, as that of a card copied before and brought in again.
 */
function addsNothing(plan: SourcePlanDto | undefined, where: StartModeDto) {
  if (!plan) return false;
  const known = where === "copy" ? plan.likely_duplicates : plan.already_imported;
  return Number(plan.supported_files) > 0 && Number(known) >= Number(plan.supported_files);
}

/** Goes where the new photos will appear, unless the user is in the middle of the loupe. */
function watchArrival(grouping: SourceGroupingDto) {
  if (mode.get() === "loupe") return;
  const into = grouping.kind === "single" && grouping.shoot.kind === "existing" && grouping.shoot;
  navigation.go(into ? { kind: "shoot", shootId: into.shoot_uid } : ALL_PHOTOS);
  selection.only(undefined);
  awaitImportHere();
}

function ImportSheet({ source, onClose }: { source: ImportSourceDto; onClose(): void }) {
  const { token } = source;
  const form = useId();
  const why = useId();
  // A card is only copied, and so is a folder on one; one on an external drive is copied unless
  // the user chooses otherwise, or it is a folder of the library, whose photos stay where they are.
  const [where, setWhere] = useState<StartModeDto>(
    source.card || source.on_card || (source.volume_class === "external" && !source.in_library)
      ? "copy"
      : "in_place",
  );
  const plan = useQuery({
    queryKey: ["source-plan", token],
    queryFn: () => invoke("import_plan_source", { request: { token } }),
    gcTime: 0,
  });
  const grouping = useGrouping(source, plan.data);
  // The name field had the focus until the plan chose a shoot that the photos go into, which needs
  // no name: Return still starts the import.
  const submit = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    // A browser may report the field as focused until it next draws, though it is gone.
    const lost = document.activeElement;
    const nowhere =
      !lost?.isConnected || lost === document.body || lost.getAttribute("role") === "dialog";
    if (grouping.existing && nowhere) submit.current?.focus();
  }, [grouping.existing]);
  const start = useMutation({
    mutationFn: async (chosen: SourceGroupingDto) => {
      if (where === "copy" && !(await ensureLocation(token))) return undefined;
      return invoke("import_start_source", { request: { token, grouping: chosen, mode: where } });
    },
    onSuccess(started, chosen) {
      if (!started) return;
      const { job_id } = started;
      onClose();
      // Where nothing new is to come, the view that the user is in stays.
      if (!addsNothing(plan.data, where)) watchArrival(chosen);
      const label = (!grouping.existing && grouping.name) || source.display_name;
      amendJob(job_id, { label, own: true, expected: Number(plan.data?.supported_files) });
      reportJob("import_started", job_id);
    },
  });
  const others = source.card && plan.data ? otherFilesOf(plan.data) : 0;
  const request = Number(plan.data?.supported_files) + others > 0 && grouping.request;
  const error = heldElsewhere(start.error ?? plan.error);
  const elsewhere = folderElsewhere(error);

  function cancel() {
    tell("import_discard_source", { request: { token } });
    onClose();
  }

  // Once the photos are counted, a greyed button says what it waits for.
  const unready = plan.data && grouping.unready;
  const footer = (
    <>
      <span id={why} className="setting-hint spacer">
        {unready ||
          (where === "copy"
            ? "Each copy is verified. The originals are not changed."
            : "The photos stay where they are.")}
      </span>
      <Button onClick={cancel}>Cancel</Button>
      <Button
        ref={submit}
        type="submit"
        form={form}
        variant="primary"
        busy={start.isPending}
        disabled={!request}
        aria-describedby={unready ? why : undefined}
      >
        {where === "copy" ? "Copy" : "Import"}
      </Button>
    </>
  );
  return (
    <Dialog
      title={source.card ? "Import from card" : "Import photos"}
      size="medium"
      footer={footer}
      onClose={cancel}
    >
      <PlanSummary source={source} plan={plan.data} counting={plan.isPending} />
      <form
        id={form}
        className="form"
        onSubmit={(event) => {
          event.preventDefault();
          if (request) start.mutate(request);
        }}
      >
        <GroupingFields grouping={grouping} plan={plan.data} />
        <WhereFields source={source} plan={plan.data} where={where} onChange={setWhere} />
      </form>
      {error && (
        <Notice
          tone="error"
          actions={
            elsewhere && (
              <Button
                onClick={() => {
                  // A copy's destination is located with the card's sheet kept, to copy it after.
                  if (errorCode(error) === "destination_in_library_elsewhere") {
                    void locateFolder(elsewhere).then(() => start.reset());
                    return;
                  }
                  cancel();
                  void locateFolder(elsewhere);
                }}
              >
                Locate folder…
              </Button>
            )
          }
        >
          {errorMessage(error)}
        </Notice>
      )}
    </Dialog>
  );
}

export function showImportSheet(source: ImportSourceDto, entry_point: EntryPoint) {
  const source_kind = entry_point === "drag" ? "drag" : source.kind;
  report.event({ name: "import_source_chosen", source_kind, entry_point });
  return openSheet((close) => <ImportSheet source={source} onClose={close} />);
}

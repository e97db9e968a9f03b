import { useMutation, useQuery } from "@tanstack/react-query";
import { useId } from "react";
import { ALL_PHOTOS, navigation } from "@/features/library/navigation";
import { mode } from "@/features/loupe/mode";
import { selection } from "@/features/photos/view";
import {
  type EntryPoint,
  errorMessage,
  type ImportSourceDto,
  invoke,
  type SourceGroupingDto,
  tell,
} from "@/ipc";
import { report } from "@/reporting";
import { Button, Dialog, Notice, openSheet } from "@/ui";
import { awaitImportHere } from "./afterImport";
import { GroupingFields, useGrouping } from "./GroupingFields";
import { amendJob, reportJob } from "./jobs";
import { PlanSummary } from "./PlanSummary";
import "./sheets.css";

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
  const grouping = useGrouping(source);
  const plan = useQuery({
    queryKey: ["source-plan", token],
    queryFn: () => invoke("import_plan_source", { request: { token } }),
    gcTime: 0,
  });
  const start = useMutation({
    mutationFn: (chosen: SourceGroupingDto) =>
      invoke("import_start_source", { request: { token, grouping: chosen, mode: "in_place" } }),
    onSuccess({ job_id }, chosen) {
      onClose();
      watchArrival(chosen);
      const label = (!grouping.existing && grouping.name) || source.display_name;
      amendJob(job_id, { label, own: true, expected: Number(plan.data?.supported_files) });
      reportJob("import_started", job_id);
    },
  });
  const request = Number(plan.data?.supported_files) > 0 && grouping.request;
  const error = start.error ?? plan.error;

  function cancel() {
    tell("import_discard_source", { request: { token } });
    onClose();
  }

  const footer = (
    <>
      <span className="setting-hint spacer">The photos stay where they are.</span>
      <Button onClick={cancel}>Cancel</Button>
      <Button
        type="submit"
        form={form}
        variant="primary"
        busy={start.isPending}
        disabled={!request}
      >
        Import
      </Button>
    </>
  );
  return (
    <Dialog title="Import photos" size="medium" footer={footer} onClose={cancel}>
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
      </form>
      {error && <Notice tone="error">{errorMessage(error)}</Notice>}
    </Dialog>
  );
}

export function showImportSheet(source: ImportSourceDto, entry_point: EntryPoint) {
  const source_kind = entry_point === "drag" ? "drag" : source.kind;
  report.event({ name: "import_source_chosen", source_kind, entry_point });
  openSheet((close) => <ImportSheet source={source} onClose={close} />);
}

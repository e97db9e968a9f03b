import { useMutation } from "@tanstack/react-query";
import { FileText, FolderCheck, Images, Package } from "lucide-react";
import { RadioGroup } from "radix-ui";
import { useState } from "react";
import type { HandoffPrepared, HandoffStatusFilter, HandoffTarget } from "@/ipc";
import { dotted, formatCount, plural } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Button, Dialog, Notice, openSheet, Spinner, Switch } from "@/ui";
import { FolderList, folderWarnings, notYetApproved } from "../Folders";
import { followNewJob } from "../jobs/jobs";
import { PresetOptions } from "../presets/PresetOptions";
import { Refusal } from "../Refusal";
import { choices, choose, fitsInShoot, type Subject } from "./choices";
import { Destination } from "./Destination";
import { PlanNotes } from "./PlanNotes";
import { Planning } from "./Planning";
import { LightroomOptions, PackageOptions, StatusRow } from "./TargetOptions";
import { useHandoffPlan } from "./useHandoffPlan";

const TARGETS = [
  { value: "lightroom_xmp", icon: FileText, label: "Lightroom", hint: "Sidecars, no copies" },
  { value: "package", icon: Package, label: "Package", hint: "Originals, copied" },
  { value: "selects", icon: FolderCheck, label: "Selects", hint: "A keepers’ folder" },
  { value: "preset", icon: Images, label: "JPEGs", hint: "Sized by a preset" },
];

function Targets({ value }: { value: HandoffTarget }) {
  return (
    <RadioGroup.Root
      className="handoff-targets"
      aria-label="Hand off as"
      value={value}
      onValueChange={(target) => choose({ target: target as HandoffTarget })}
    >
      {TARGETS.map(({ icon: Icon, label, hint, ...target }) => (
        <RadioGroup.Item
          key={label}
          value={target.value}
          aria-label={label}
          data-autofocus={target.value === value || undefined}
        >
          <Icon aria-hidden />
          <strong>{label}</strong>
          <span className="setting-hint">{hint}</span>
        </RadioGroup.Item>
      ))}
    </RadioGroup.Root>
  );
}

/** Why the user has to say yes before the plan can start. Usually there is no such reason. */
function warningsOf(plan: HandoffPrepared | undefined, target: HandoffTarget) {
  const folders = plan?.can_start ? notYetApproved(plan) : [];
  if (folders.length === 0) return [];
  return [
    ...(target === "lightroom_xmp" ? ["Sidecars will be added beside your originals."] : []),
    ...(plan?.warn_before_shoot_write ? ["Copies will be added inside the shoot’s folder."] : []),
    ...folderWarnings(folders),
  ];
}

/** What the status filter lets through, in one and in many. */
const CHOSEN: Record<HandoffStatusFilter, [string, string]> = {
  picks: ["pick", "picks"],
  picks_and_maybe: ["pick or maybe", "picks and maybes"],
  all: ["photo", "photos"],
};

// Counted against the photos that the filter chose, not every photo of the place.
function tally({ counts, can_start }: HandoffPrepared, status: HandoffStatusFilter) {
  const some = (count: string, what: string) => count !== "0" && `${formatCount(count)} ${what}`;
  const chosen = Number(counts.planned) + Number(counts.skipped) + Number(counts.blocked);
  return dotted(
    can_start
      ? `${formatCount(counts.planned)} of ${plural(chosen, ...CHOSEN[status])}`
      : "Nothing to write",
    can_start && plural(counts.physical_outputs, "file"),
    some(counts.rotated, "rotated"),
    some(counts.skipped, "skipped"),
    some(counts.blocked, "blocked"),
  );
}

interface Props extends Subject {
  planning: Planning;
  onClose(): void;
}

function HandoffSheet({ title, scope, planning, onClose }: Props) {
  const { target, presetUid, status } = useStore(choices);
  const { folder, plan: query } = useHandoffPlan(planning, scope);
  const plan = (!query.isError && query.data) || undefined;
  const forLightroom = target === "lightroom_xmp";

  // A yes holds for exactly the folders and warnings that were shown with it.
  const warnings = warningsOf(plan, target);
  const question = JSON.stringify([warnings, plan?.destinations.map(({ path }) => path)]);
  const [answered, setAnswered] = useState<string>();
  const allowed = warnings.length === 0 || answered === question;

  const start = useMutation({
    mutationFn: async (ready: HandoffPrepared) => {
      const uid = await planning.start(ready);
      const { planned, physical_outputs } = ready.counts;
      followNewJob({ uid, title, target, photos: Number(planned) }, Number(physical_outputs));
    },
    onSuccess: onClose,
    onError: () => void query.refetch(),
  });
  const takeEdited = useMutation({
    mutationFn: (planned: HandoffPrepared) => planning.takeEdited(planned),
    onSettled: () => void query.refetch(),
  });

  const footer = (
    <>
      <span className="handoff-tally spacer soft" role="status">
        {plan && tally(plan, scope.kind === "explicit" ? "all" : status)}
        {query.isFetching && <Spinner />}
        {query.isFetching && !plan && "Planning…"}
        {!plan && !query.isFetching && target === "preset" && !presetUid && "Choose a preset first"}
      </span>
      <Button onClick={onClose}>Cancel</Button>
      <Button
        variant="primary"
        busy={start.isPending}
        disabled={!plan?.can_start || !allowed || query.isFetching}
        onClick={() => plan && start.mutate(plan)}
      >
        Start hand-off
      </Button>
    </>
  );
  const consent = (
    <span className="handoff-consent">
      Allow
      <Switch
        label="Allow writing there"
        value={allowed}
        onChange={(yes) => setAnswered(yes ? question : undefined)}
      />
    </span>
  );
  return (
    <Dialog
      title={`Hand off ${title}`}
      size="medium"
      className="handoff-sheet"
      footer={footer}
      onClose={onClose}
    >
      <Targets value={target} />
      <div>
        {scope.kind !== "explicit" && <StatusRow />}
        {forLightroom && <LightroomOptions rows={plan?.mapping_rows} />}
        {(target === "package" || target === "selects") && <PackageOptions />}
        {target === "preset" && (
          <PresetOptions uid={presetUid} onChoose={(presetUid) => choose({ presetUid })} />
        )}
      </div>
      {!forLightroom && (
        <Destination folder={folder} plan={plan} fitsInShoot={fitsInShoot(target, scope)} />
      )}
      {forLightroom && plan?.can_start && <FolderList folders={plan.destinations} />}
      {warnings.length > 0 && (
        <Notice tone="warning" actions={consent}>
          {warnings.join(" ")} No existing file is changed.
        </Notice>
      )}
      {plan && (
        <PlanNotes
          plan={plan}
          forLightroom={forLightroom}
          takingEdited={takeEdited.isPending}
          onTakeEdited={() => takeEdited.mutate(plan)}
        />
      )}
      {query.error && <Refusal error={query.error} onRetry={query.refetch} />}
      {start.error && <Refusal error={start.error}>Nothing was handed off.</Refusal>}
      {takeEdited.error && (
        <Refusal error={takeEdited.error}>The edited originals were left as they were.</Refusal>
      )}
    </Dialog>
  );
}

export function openHandoff(subject: Subject) {
  const planning = new Planning();
  const closeSheet = openSheet(() => (
    <HandoffSheet {...subject} planning={planning} onClose={close} />
  ));
  function close() {
    closeSheet();
    planning.close();
  }
}

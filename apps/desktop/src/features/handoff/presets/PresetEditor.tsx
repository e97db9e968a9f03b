import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import type { PresetDraft, PresetDto, PresetNaming, PresetSizing } from "@/ipc";
import { Field, FormDialog, Segmented, Slider, TextField } from "@/ui";
import { explain, refusalOf } from "../messages";
import { METADATA, savePreset } from "./presets";

const MAX_PIXELS = 16_384;

const SIZINGS: { label: string; initial: PresetSizing }[] = [
  { label: "Full size", initial: { kind: "original" } },
  { label: "Long edge", initial: { kind: "long_edge", pixels: 2048 } },
  { label: "Fixed", initial: { kind: "fixed", width: 1080, height: 1350 } },
];

const NAMINGS: { label: string; initial: PresetNaming }[] = [
  { label: "Original", initial: { kind: "original" } },
  { label: "Numbered", initial: { kind: "sequence", digits: 4 } },
  { label: "Template", initial: { kind: "template", value: "{shoot}-{seq}" } },
];

const CROPS = [
  { value: "full_frame", label: "Whole photo" },
  { value: "center_to_aspect", label: "Crop to the centre" },
  { value: "saved_crop", label: "Saved crop" },
] as const;

interface Control<T> {
  value: T;
  onChange(value: T): void;
}

/** Switches between the kinds of a setting, each with its initial values. */
function Kinds<T extends { kind: string }>(
  props: Control<T> & { label: string; kinds: { label: string; initial: T }[] },
) {
  const { label, kinds, value, onChange } = props;
  return (
    <Segmented
      label={label}
      options={kinds.map((kind, index) => ({ value: index, label: kind.label }))}
      value={kinds.findIndex(({ initial }) => initial.kind === value.kind)}
      onChange={(index) => onChange(kinds[index]?.initial ?? value)}
    />
  );
}

function Whole({
  label,
  max = MAX_PIXELS,
  value,
  onChange,
}: Control<number> & { label: string; max?: number }) {
  return (
    <TextField
      className="handoff-number"
      type="number"
      aria-label={label}
      required
      min={1}
      max={max}
      value={value || ""}
      onChange={(event) => onChange(Number(event.target.value))}
    />
  );
}

function SizeField({ value, onChange }: Control<PresetSizing>) {
  return (
    <Field label="Size">
      <Kinds label="Size" kinds={SIZINGS} value={value} onChange={onChange} />
      {value.kind === "long_edge" && (
        <Whole
          label="Pixels"
          value={value.pixels}
          onChange={(pixels) => onChange({ ...value, pixels })}
        />
      )}
      {value.kind === "fixed" && (
        <>
          <Whole
            label="Width"
            value={value.width}
            onChange={(width) => onChange({ ...value, width })}
          />
          ×
          <Whole
            label="Height"
            value={value.height}
            onChange={(height) => onChange({ ...value, height })}
          />
        </>
      )}
      {value.kind !== "original" && <span className="faint">px</span>}
    </Field>
  );
}

function NamingField({ value, onChange }: Control<PresetNaming>) {
  return (
    <div>
      <Field label="File names">
        <Kinds label="File names" kinds={NAMINGS} value={value} onChange={onChange} />
        {value.kind === "sequence" && (
          <>
            <Whole
              label="Digits"
              max={12}
              value={value.digits}
              onChange={(digits) => onChange({ ...value, digits })}
            />
            <span className="faint">digits</span>
          </>
        )}
        {value.kind === "template" && (
          <TextField
            aria-label="Template"
            required
            value={value.value}
            onChange={(event) => onChange({ ...value, value: event.target.value })}
          />
        )}
      </Field>
      <p className="setting-hint">
        {value.kind === "template" && "Use {original}, {shoot}, {YYYY-MM-DD} and {seq}. "}Every name
        ends with the preset’s name and version.
      </p>
    </div>
  );
}

function whyNotSaved(error: unknown) {
  const refusal = refusalOf(error);
  if (refusal === "plan_changed") return "This preset has changed meanwhile. Open it again.";
  if (refusal !== "invalid_request") return explain(error);
  return "Check the name and the template. A library holds up to 1,000 presets.";
}

interface Props {
  initial: PresetDraft;
  /** The one that gets a new version; none for a new preset. */
  preset?: PresetDto;
  onSaved(uid: string): void;
  onClose(): void;
}

export function PresetEditor({ initial, preset, onSaved, onClose }: Props) {
  const [draft, setDraft] = useState(initial);
  const change = (fields: Partial<PresetDraft>) => setDraft({ ...draft, ...fields });
  const canCrop = draft.sizing.kind === "fixed";
  const save = useMutation({
    mutationFn: () => savePreset(canCrop ? draft : { ...draft, crop: "full_frame" }, preset),
    onSuccess: ({ uid }) => {
      onSaved(uid);
      onClose();
    },
  });

  return (
    <FormDialog
      title={preset ? "Edit preset" : "New preset"}
      size="medium"
      submitLabel="Save preset"
      unready={draft.name.trim() ? undefined : "Give the preset a name to save it."}
      busy={save.isPending}
      problem={save.error && `The preset was not saved. ${whyNotSaved(save.error)}`}
      onSubmit={() => save.mutate()}
      onClose={onClose}
    >
      <Field label="Name">
        <TextField
          data-autofocus
          aria-label="Name"
          maxLength={100}
          value={draft.name}
          onChange={(event) => change({ name: event.target.value })}
        />
      </Field>
      <SizeField value={draft.sizing} onChange={(sizing) => change({ sizing })} />
      {canCrop && (
        <Field label="Framing">
          <Segmented
            label="Framing"
            options={CROPS}
            value={draft.crop}
            onChange={(crop) => change({ crop })}
          />
        </Field>
      )}
      <Field label="JPEG quality">
        <Slider
          label="JPEG quality"
          min={50}
          max={100}
          value={draft.quality ?? 85}
          onChange={(quality) => change({ quality })}
        />
        {draft.quality}
      </Field>
      <NamingField value={draft.naming} onChange={(naming) => change({ naming })} />
      <Field label="Metadata">
        <Segmented
          label="Metadata"
          options={METADATA}
          value={draft.metadata ?? "remove_location"}
          onChange={(metadata) => change({ metadata })}
        />
      </Field>
    </FormDialog>
  );
}

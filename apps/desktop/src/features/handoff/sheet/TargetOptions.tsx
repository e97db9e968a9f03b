import type { HandoffMappingRow } from "@/ipc";
import { dotted } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Segmented, Select, SettingRow, SwitchRow } from "@/ui";
import { choices, choose, useChoices } from "./choices";

const STATUSES = [
  { value: "picks", label: "Picks" },
  { value: "picks_and_maybe", label: "Picks and maybes" },
  { value: "all", label: "All" },
] as const;

const VARIANTS = [
  { value: "both", label: "RAW and JPEG" },
  { value: "raw", label: "RAW" },
  { value: "jpeg", label: "JPEG" },
] as const;

const MAPPINGS = [
  { value: "five_stars", label: "Picks get five stars" },
  { value: "one_star", label: "Picks get one star" },
  { value: "label_only", label: "Colour labels only" },
  { value: "flag_only", label: "Flags only" },
] as const;

const EXISTING_XMP = [
  { value: "keep_source_raw", label: "Copy the RAW’s" },
  { value: "keep_source_primary", label: "Copy the main file’s" },
  { value: "use_generated", label: "Write a new one" },
] as const;

const TEMPLATES = [
  { value: null, label: "As the originals" },
  { value: "{shoot}-{seq}", label: "Shoot and number" },
  { value: "{shoot}-{original}", label: "Shoot and original" },
  { value: "{YYYY-MM-DD}-{original}", label: "Date and original" },
];

export function StatusRow() {
  return (
    <SettingRow title="Photos">
      <Segmented
        label="Photos"
        options={STATUSES}
        value={useStore(choices).status}
        onChange={(status) => choose({ status })}
      />
    </SettingRow>
  );
}

function written({ rating, label, picked }: HandoffMappingRow) {
  const stars = rating !== null && ("★".repeat(rating) || "No stars");
  const flag = picked !== null && (picked ? "Flagged" : "Not flagged");
  return dotted(stars, label, flag) || "Nothing";
}

export function LightroomOptions({ rows = [] }: { rows?: HandoffMappingRow[] }) {
  const { mapping, besideOriginals } = useChoices();
  const table = (
    <dl className="handoff-mapping">
      {rows.map((row) => (
        <div key={row.verdict}>
          <dt>{row.verdict}</dt>
          <dd>{written(row)}</dd>
        </div>
      ))}
    </dl>
  );
  return (
    <>
      <SettingRow title="Decisions" hint={table}>
        <Select
          label="Decisions"
          options={MAPPINGS}
          value={mapping}
          onChange={(mapping) => choose({ mapping })}
        />
      </SettingRow>
      <SwitchRow
        label="Write XMP next to the originals"
        hint="A sidecar that is there already is never replaced."
        value={besideOriginals}
        onChange={(besideOriginals) => choose({ besideOriginals })}
      />
    </>
  );
}

export function PackageOptions() {
  const { variant, template, existingXmp, embedXmp, genericSidecar } = useStore(choices);
  return (
    <>
      <SettingRow title="Files">
        <Segmented
          label="Files"
          options={VARIANTS}
          value={variant}
          onChange={(variant) => choose({ variant })}
        />
      </SettingRow>
      <SettingRow title="Names">
        <Select
          label="Names"
          options={TEMPLATES}
          value={template}
          onChange={(template) => choose({ template })}
        />
      </SettingRow>
      <SettingRow
        title="Existing sidecars"
        hint={existingXmp !== "use_generated" && "A copied sidecar does not carry your decision."}
      >
        <Select
          label="Existing sidecars"
          options={EXISTING_XMP}
          value={existingXmp}
          onChange={(existingXmp) => choose({ existingXmp })}
        />
      </SettingRow>
      <SwitchRow
        label="Embed decisions in the copies"
        hint="For JPEG and other files whose sidecars Lightroom ignores."
        value={embedXmp}
        onChange={(embedXmp) => choose({ embedXmp })}
      />
      {/* Embedded decisions take the place of a sidecar, which only a RAW then still gets. */}
      <SwitchRow
        label="Add a sidecar for every photo"
        hint={
          embedXmp
            ? "Off while decisions are embedded in the copies: only a RAW gets a sidecar."
            : "For editors that also read one beside a JPEG."
        }
        value={genericSidecar && !embedXmp}
        disabled={embedXmp}
        onChange={(genericSidecar) => choose({ genericSidecar })}
      />
    </>
  );
}

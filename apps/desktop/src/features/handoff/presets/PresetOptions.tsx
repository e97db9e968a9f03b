import { Copy, Pencil, Plus } from "lucide-react";
import type { PresetDraft, PresetDto } from "@/ipc";
import { Button, IconButton, Notice, openSheet, Select, SettingRow } from "@/ui";
import { Refusal } from "../Refusal";
import { PresetEditor } from "./PresetEditor";
import { describe, NEW_DRAFT, usePreset } from "./presets";

export function PresetOptions({ uid, onChoose }: { uid: string; onChoose(uid: string): void }) {
  const { query, presets, preset } = usePreset(uid);
  const edit = (draft: PresetDraft, replaces?: PresetDto) =>
    openSheet((close) => (
      <PresetEditor initial={draft} preset={replaces} onSaved={onChoose} onClose={close} />
    ));

  if (query.error) {
    return (
      <Refusal error={query.error} onRetry={query.refetch}>
        The presets could not be read.
      </Refusal>
    );
  }
  if (query.isPending) return null;
  const options = presets.map((option) => ({ value: option.uid, label: option.draft.name }));
  if (!preset) {
    return (
      <SettingRow
        title="Preset"
        hint={`A new preset starts at ${describe(NEW_DRAFT)}, the whole frame. Each built-in one crops to a fixed size.`}
      >
        <div className="handoff-controls">
          <Select
            label="Preset"
            options={[{ value: "", label: "None chosen" }, ...options]}
            value=""
            onChange={onChoose}
          />
          <Button variant="primary" icon={Plus} onClick={() => edit(NEW_DRAFT)}>
            New preset…
          </Button>
        </div>
      </SettingRow>
    );
  }
  const { draft } = preset;
  return (
    <>
      <SettingRow title="Preset" hint={describe(draft)}>
        <div className="handoff-controls">
          <Select label="Preset" options={options} value={preset.uid} onChange={onChoose} />
          {preset.builtin ? (
            <IconButton
              label="Edit a copy…"
              icon={Copy}
              onClick={() => edit({ ...draft, name: `${draft.name} copy` })}
            />
          ) : (
            <IconButton label="Edit preset…" icon={Pencil} onClick={() => edit(draft, preset)} />
          )}
          <IconButton label="New preset…" icon={Plus} onClick={() => edit(NEW_DRAFT)} />
        </div>
      </SettingRow>
      {draft.metadata === "keep_all" ? (
        <Notice tone="warning">
          {preset.raw_metadata_preview} To hand off RAW files, choose a preset whose Metadata is “No
          metadata”.
        </Notice>
      ) : (
        <p className="setting-hint">{preset.raw_metadata_preview}</p>
      )}
    </>
  );
}

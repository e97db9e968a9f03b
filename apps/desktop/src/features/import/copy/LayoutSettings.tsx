import { useMutation } from "@tanstack/react-query";
import { useId, useState } from "react";
import { errorMessage, invoke, type LayoutSettings as Layout, type LayoutDto } from "@/ipc";
import { Notice, Select, SettingRow, SwitchRow, TextField } from "@/ui";
import { useCopySetting } from "./locations";

const COLLISIONS = [
  { value: "keep_both", label: "Keep both" },
  { value: "skip_same_name", label: "Skip the new file" },
] as const;

function LayoutForm({ saved }: { saved: LayoutDto }) {
  const [layout, setLayout] = useState(saved.settings);
  const [example, setExample] = useState(saved.example);
  const save = useMutation({
    // One at a time, so that the last thing typed is the last thing saved.
    scope: { id: useId() },
    mutationFn: (settings: Layout) => invoke("settings_set_import_layout", { settings }),
    onSuccess: (answer) => setExample(answer.example),
  });
  function amend(change: Partial<Layout>) {
    setLayout({ ...layout, ...change });
    save.mutate({ ...layout, ...change });
  }

  return (
    <>
      <SettingRow title="Folders" hint="{YYYY} {MM} {DD} {YYYY-MM-DD} {shoot} {camera}">
        <TextField
          className="layout-template"
          aria-label="Folders"
          value={layout.folder_template}
          onChange={({ target }) => amend({ folder_template: target.value })}
        />
      </SettingRow>
      <SettingRow title="File names" hint="{original} {YYYYMMDD} {HHMMSS} {seq} {shoot} {camera}">
        <TextField
          className="layout-template"
          aria-label="File names"
          placeholder="As the camera named them"
          value={layout.file_name_template}
          onChange={({ target }) => amend({ file_name_template: target.value })}
        />
      </SettingRow>
      <SwitchRow
        label="Separate folders for RAW and JPEG"
        value={layout.split_raw_jpg}
        onChange={(split_raw_jpg) => amend({ split_raw_jpg })}
      />
      {save.error ? (
        <Notice tone="error">Not saved: {errorMessage(save.error)}</Notice>
      ) : (
        example && <Notice>For example: {example}</Notice>
      )}
      <SettingRow title="When a name is taken" hint="A file is never replaced.">
        <Select<Layout["collision"]>
          label="When a name is taken"
          options={COLLISIONS}
          value={layout.collision}
          onChange={(collision) => amend({ collision })}
        />
      </SettingRow>
    </>
  );
}

export function LayoutSettings() {
  const saved = useCopySetting("layout", () => invoke("settings_import_layout"));
  return saved && <LayoutForm saved={saved} />;
}

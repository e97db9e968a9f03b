import { changeView, gridView } from "@/features/photos/view";
import { useStore } from "@/lib/store";
import { Segmented, SettingRow, SwitchRow } from "@/ui";

const LAYOUTS = [
  { value: "grid", label: "Grid" },
  { value: "list", label: "List" },
] as const;

const REJECTS = [
  { value: "show", label: "Show" },
  { value: "dim", label: "Dim" },
  { value: "hide", label: "Hide" },
] as const;

export function GridSettings() {
  const view = useStore(gridView);
  return (
    <>
      <SettingRow title="Layout">
        <Segmented
          label="Layout"
          options={LAYOUTS}
          value={view.layout}
          onChange={(layout) => changeView({ layout })}
        />
      </SettingRow>
      <SettingRow title="Rejected photos" hint="The Rejects filter always shows them.">
        <Segmented
          label="Rejected photos"
          options={REJECTS}
          value={view.rejects}
          onChange={(rejects) => changeView({ rejects })}
        />
      </SettingRow>
      <SwitchRow
        label="File names"
        hint="When off, a name shows while you point at its photo."
        value={view.filenames}
        onChange={(filenames) => changeView({ filenames })}
      />
      <SwitchRow
        label="Decision bar"
        hint="Floats over the grid while photos are selected."
        value={view.decisionBar}
        onChange={(decisionBar) => changeView({ decisionBar })}
      />
    </>
  );
}

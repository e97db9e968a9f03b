import { SOURCE_KINDS } from "@/features/loupe/source";
import {
  autoAdvance,
  chooseCullAfterImport,
  cullAfterImport,
} from "@/features/photos/cullSettings";
import { changeView, gridView } from "@/features/photos/view";
import { useStore } from "@/lib/store";
import { Segmented, SettingRow, SwitchRow } from "@/ui";

export function CullingSettings() {
  return (
    <>
      <SwitchRow
        label="Move on after a decision"
        hint="Goes to the next photo as soon as you pick, reject or mark a maybe."
        value={useStore(autoAdvance)}
        onChange={autoAdvance.choose}
      />
      <SwitchRow
        label="Start culling when an import finishes"
        hint="Opens the new shoot in the loupe, unless you are busy elsewhere."
        value={useStore(cullAfterImport)}
        onChange={(enabled) => chooseCullAfterImport(enabled, "settings")}
      />
      <SettingRow
        title="Show first"
        hint="The camera’s JPG is quickest. RAW is developed in the background."
      >
        <Segmented
          label="Show first"
          options={SOURCE_KINDS}
          value={useStore(gridView).showFirst}
          onChange={(showFirst) => changeView({ showFirst })}
        />
      </SettingRow>
    </>
  );
}

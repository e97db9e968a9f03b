import { CopySettings } from "@/features/import/copy/CopySettings";
import { DAY_BOUNDARIES, dayBoundary } from "@/features/import/dayBoundary";
import { useStore } from "@/lib/store";
import { Select, SettingRow } from "@/ui";

export function ImportSettings() {
  return (
    <>
      <CopySettings />
      <SettingRow
        title="A day starts at"
        hint="When an import is split by day, photos taken before this hour belong to the evening before."
      >
        <Select
          label="A day starts at"
          options={DAY_BOUNDARIES}
          value={useStore(dayBoundary)}
          onChange={dayBoundary.choose}
        />
      </SettingRow>
    </>
  );
}

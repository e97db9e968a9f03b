import { Button, SettingRow, SwitchRow, toastFailure } from "@/ui";
import { changeGuides, useGuides } from "./guides";

/** Tips and the checklist, for the interface's page of settings. */
export function GuideSettings() {
  const state = useGuides();
  if (!state) return null;
  const failed = toastFailure("The tips could not be changed");
  return (
    <>
      <SwitchRow
        label="Show tips"
        hint="Short notes on the next thing to try, one at a time."
        value={state.tipsEnabled}
        onChange={(enabled) => void changeGuides({ kind: "tips_enabled", enabled }).catch(failed)}
      />
      <SettingRow title="Tips you have seen" hint="Shows every tip and the checklist again.">
        <Button onClick={() => void changeGuides({ kind: "reset_tips" }).catch(failed)}>
          Show them again
        </Button>
      </SettingRow>
    </>
  );
}

import { invoke } from "@/ipc";
import { SwitchRow } from "@/ui";
import { BackupRow } from "./BackupRow";
import { LayoutSettings } from "./LayoutSettings";
import { LocationRow } from "./LocationRow";
import { useCopyChange, useCopyOptions, useCopySetting } from "./locations";
import "../sheets.css";

export function CopySettings() {
  const location = useCopySetting("location", () => invoke("settings_new_shoots_location"));
  const opensForCards = useCopySetting("cards", () => invoke("settings_auto_open_cards"));
  const options = useCopyOptions();
  const change = useCopyChange();
  if (!location || !options) return null;
  return (
    <>
      <LocationRow location={location} sources={[]} />
      <BackupRow sources={[]} />
      <LayoutSettings />
      <SwitchRow
        label="Open Import when a card is connected"
        value={opensForCards ?? true}
        onChange={(enabled) => change(() => invoke("settings_set_auto_open_cards", { enabled }))}
      />
      <SwitchRow
        label="Copy videos and other files from cards"
        hint="A card is only called verified when everything on it was copied."
        value={options.copy_other}
        onChange={(enabled) => change(() => invoke("settings_set_copy_other", { enabled }))}
      />
      <SwitchRow
        label="Eject a card once it is verified"
        value={options.eject_when_verified}
        onChange={(enabled) =>
          change(() => invoke("settings_set_eject_when_verified", { enabled }))
        }
      />
    </>
  );
}

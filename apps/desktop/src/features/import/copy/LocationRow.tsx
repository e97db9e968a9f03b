import { invoke, type LocationDto } from "@/ipc";
import { Button, SettingRow } from "@/ui";
import { describeLocation, useCopyChange } from "./locations";

export function LocationRow({ location, sources }: { location: LocationDto; sources: string[] }) {
  const change = useCopyChange();
  const choose = () => invoke("settings_choose_new_shoots_location", { sources });
  return (
    <SettingRow title="Copy photos to" hint={describeLocation(location)}>
      <Button aria-label="Change where photos are copied" onClick={() => change(choose)}>
        Change…
      </Button>
    </SettingRow>
  );
}

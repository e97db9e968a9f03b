import { singleKeyShortcuts } from "@/actions";
import { GuideSettings } from "@/features/guides/GuideSettings";
import { useStore } from "@/lib/store";
import { appearance, INTERFACE_SIZES, interfaceSize, warmth } from "@/preferences";
import { Button, Segmented, SettingRow, Slider, SwitchRow } from "@/ui";

const APPEARANCES = [
  { value: "system", label: "System" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
] as const;

const SIZES = INTERFACE_SIZES.map((value) => ({ value, label: `${value}%` }));

export function AppearanceSettings() {
  const chosenWarmth = useStore(warmth);
  return (
    <>
      <SettingRow title="Appearance">
        <Segmented
          label="Appearance"
          options={APPEARANCES}
          value={useStore(appearance)}
          onChange={appearance.choose}
        />
      </SettingRow>
      <SettingRow title="Warmth" hint="Tints the interface, never your photos.">
        {chosenWarmth !== 0 && (
          <Button variant="quiet" size="small" onClick={() => warmth.choose(0)}>
            Reset
          </Button>
        )}
        <div className="warmth-slider">
          <Slider
            label="Warmth"
            min={-100}
            max={100}
            step={5}
            value={chosenWarmth}
            onChange={warmth.choose}
          />
        </div>
      </SettingRow>
      <SettingRow title="Interface size">
        <Segmented
          label="Interface size"
          options={SIZES}
          value={useStore(interfaceSize)}
          onChange={interfaceSize.choose}
        />
      </SettingRow>
      <SwitchRow
        label="Single-key shortcuts"
        hint="When off, hold Alt with P, M, X and the rest."
        value={useStore(singleKeyShortcuts)}
        onChange={singleKeyShortcuts.choose}
      />
      <GuideSettings />
    </>
  );
}

import type { PrivacyChoices, PrivacySnapshot } from "@/ipc";
import { SwitchRow } from "@/ui";

type Key = keyof PrivacyChoices;

export const NEVER_SENT =
  "Vorlen never sends your photos, or the names of your files, folders, shoots or drives.";

export const CHOICES: Record<Key, { label: string; hint: string }> = {
  error_reports: {
    label: "Error reports",
    hint: "Where in the program a fault or crash happened.",
  },
  analytics: {
    label: "Usage",
    hint: "Which features you use, with counts rounded to broad ranges.",
  },
  timings: {
    label: "Timings",
    hint: "How long things take, such as opening a photo or saving a decision.",
  },
  linking: {
    label: "Link to my account",
    hint: "Lets us find your reports when you ask for help.",
  },
};

export function availableChoices(snapshot: PrivacySnapshot) {
  const available: Record<Key, boolean> = {
    error_reports: snapshot.error_reports_available,
    analytics: snapshot.analytics_available,
    timings: snapshot.analytics_available,
    linking: snapshot.linking_available,
  };
  return (Object.keys(available) as Key[]).filter((key) => available[key]);
}

interface Props {
  snapshot: PrivacySnapshot;
  choices: PrivacyChoices;
  onChange(key: Key, value: boolean): void;
}

/** A switch for each choice that has an effect in this build. */
export function ChoiceSwitches({ snapshot, choices, onChange }: Props) {
  return availableChoices(snapshot).map((key) => (
    <SwitchRow
      key={key}
      {...CHOICES[key]}
      value={choices[key].value}
      onChange={(value) => onChange(key, value)}
    />
  ));
}

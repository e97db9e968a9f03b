import { invoke, type PrivacyChoices, type PrivacySnapshot, type PrivacyUpdate } from "@/ipc";
import { Store } from "@/lib/store";
import { report } from "@/reporting";

/** Until it is known, nothing is reported. */
export const privacy = new Store<PrivacySnapshot | undefined>(undefined);

export const allows = (key: keyof PrivacyChoices) => privacy.get()?.choices[key].value === true;

/** Whether this build has anywhere to report to. Without that there is nothing to ask. */
export const canReport = (snapshot: PrivacySnapshot | undefined): snapshot is PrivacySnapshot =>
  !!snapshot && (snapshot.analytics_available || snapshot.error_reports_available);

export async function loadPrivacy() {
  privacy.set(await invoke("telemetry_privacy"));
}

export async function updatePrivacy(update: PrivacyUpdate) {
  try {
    privacy.set(await invoke("telemetry_update_privacy", { update }));
  } catch (error) {
    // A change that could not be saved switches everything off.
    await loadPrivacy();
    throw error;
  }
}

export async function changeChoice(key: keyof PrivacyChoices, value: boolean) {
  await updatePrivacy({ kind: "change", key, value });
  if (key !== "linking") {
    report.event({ name: "consent_changed", privacy_switch: key, enabled: value });
  }
}

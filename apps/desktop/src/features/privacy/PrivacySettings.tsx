import { useMutation } from "@tanstack/react-query";
import { invoke } from "@/ipc";
import { useStore } from "@/lib/store";
import { Button, Notice, SettingRow, toast, toastFailure } from "@/ui";
import { ChoiceSwitches, NEVER_SENT } from "./ChoiceSwitches";
import { canReport, changeChoice, loadPrivacy, privacy } from "./privacy";

export function PrivacySettings() {
  const snapshot = useStore(privacy);
  const reset = useMutation({
    mutationFn: () => invoke("telemetry_reset_install_id"),
    onSuccess: () => toast({ tone: "success", text: "This installation has a new ID" }),
    onError: toastFailure("The ID could not be reset"),
    onSettled: loadPrivacy,
  });
  if (!canReport(snapshot)) {
    return (
      <p className="setting-row">This build of Vorlen sends no usage data and no error reports.</p>
    );
  }
  return (
    <>
      {snapshot.save_warning && <Notice tone="warning">{snapshot.save_warning}</Notice>}
      <p className="setting-row soft">{NEVER_SENT}</p>
      <ChoiceSwitches
        snapshot={snapshot}
        choices={snapshot.choices}
        onChange={(key, value) =>
          changeChoice(key, value).catch(toastFailure("The choice could not be saved"))
        }
      />
      <SettingRow
        title="Anonymous ID"
        hint="After a reset, new reports cannot be connected with earlier ones."
      >
        <Button busy={reset.isPending} onClick={() => reset.mutate()}>
          Reset
        </Button>
      </SettingRow>
    </>
  );
}

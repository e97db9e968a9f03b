import { useMutation } from "@tanstack/react-query";
import { toastRefusal } from "@/features/handoff/messages";
import { invoke } from "@/ipc";
import { reportSetting } from "@/reporting";
import { Button, SettingRow, toast } from "@/ui";

export function HandoffSettings() {
  const reset = useMutation({
    mutationFn: () => invoke("handoff_reset_consent"),
    onSuccess: () => {
      reportSetting("handoffFolderConsent", false);
      toast({ tone: "success", text: "Vorlen will ask again before it writes to a folder" });
    },
    onError: toastRefusal("The approvals could not be reset"),
  });
  return (
    <SettingRow
      title="Approved folders"
      hint="This library remembers the folders that you have allowed hand-offs to write into."
    >
      <Button busy={reset.isPending} onClick={() => reset.mutate()}>
        Ask again
      </Button>
    </SettingRow>
  );
}

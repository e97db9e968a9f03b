import { invoke } from "@/ipc";
import { Button, SettingRow, Switch } from "@/ui";
import { describeLocation, useCopyChange, useCopyOptions } from "./locations";

/** The second copy. Turning it on asks for its folder when there is no usable one. */
export function BackupRow({ sources }: { sources: string[] }) {
  const options = useCopyOptions();
  const change = useCopyChange();
  if (!options) return null;
  const { backup, backup_enabled } = options;
  const choose = () => invoke("settings_choose_backup_location", { sources });

  // A drive that does not answer is told as such when the switch is tried, not taken for a folder
  // that must be chosen again.
  const usable = backup.state === "ready" || backup.state === "not_answering";

  async function turn(enabled: boolean) {
    if (enabled && !usable && !(await choose())) return;
    await invoke("settings_set_backup_enabled", { enabled });
  }

  return (
    <SettingRow
      title="Make a backup copy"
      hint={
        backup_enabled
          ? describeLocation(backup)
          : "A second verified copy of every file, best kept on another drive."
      }
    >
      {backup_enabled && (
        <Button aria-label="Change the backup folder" onClick={() => change(choose)}>
          Change…
        </Button>
      )}
      <Switch
        label="Make a backup copy"
        value={backup_enabled}
        onChange={(enabled) => change(() => turn(enabled))}
      />
    </SettingRow>
  );
}

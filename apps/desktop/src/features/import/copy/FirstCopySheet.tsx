import { useMutation } from "@tanstack/react-query";
import { errorMessage, invoke } from "@/ipc";
import { Button, Dialog, Notice, openSheet, SettingRow } from "@/ui";
import { LocationRow } from "./LocationRow";
import { refreshCopySettings, useDestination } from "./locations";

function FirstCopySheet({ token, onAnswer }: { token: string; onAnswer(ready: boolean): void }) {
  const sources = [token];
  const destination = useDestination(token);
  const accept = useMutation({
    mutationFn: () => invoke("settings_use_first_copy_location", { sources }),
    onSuccess: ({ state }) => state === "ready" && onAnswer(true),
    onSettled: refreshCopySettings,
  });
  if (!destination) return null;
  const usable = destination.is_default || !destination.needed;

  const footer = (
    <>
      <Button onClick={() => onAnswer(false)}>Cancel</Button>
      <Button
        data-autofocus
        variant="primary"
        busy={accept.isPending}
        disabled={!usable}
        onClick={() => accept.mutate()}
      >
        Use this location
      </Button>
    </>
  );
  return (
    <Dialog
      title="Where should copies go?"
      description="Vorlen remembers this for every import. You can change it in Settings."
      footer={footer}
      onClose={() => onAnswer(false)}
    >
      <div>
        <LocationRow location={destination.location} sources={sources} />
        {destination.folder_example && (
          <SettingRow title="In folders like">
            <span className="faint">{destination.folder_example}</span>
          </SettingRow>
        )}
      </div>
      {!usable && (
        <Notice tone="warning">
          {destination.location.state === "unreadable"
            ? "The saved location could not be read. Choose the folder again."
            : "Connect its drive, or choose another folder."}
        </Notice>
      )}
      {accept.error && <Notice tone="error">{errorMessage(accept.error)}</Notice>}
    </Dialog>
  );
}

/** Asks where copies go unless a usable location is saved. Answers whether one is now. */
export async function ensureLocation(token: string) {
  const { needed } = await invoke("settings_first_copy_location", { sources: [token] });
  if (!needed) return true;
  return new Promise<boolean>((resolve) =>
    openSheet((close) => (
      <FirstCopySheet
        token={token}
        onAnswer={(ready) => {
          close();
          resolve(ready);
        }}
      />
    )),
  );
}

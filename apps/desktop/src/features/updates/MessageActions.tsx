import { Settings } from "@/features/settings/Settings";
import { type AppAction, type ContentMessage, invoke } from "@/ipc";
import { Button, openSheet, toastFailure } from "@/ui";

/** What the interface can do for an in-app action; a tour it does not have is left out. */
const APP_ACTIONS: Partial<Record<AppAction, () => void>> = {
  open_settings: () => openSheet((close) => <Settings onClose={close} />),
  open_changelog: () => openSheet((close) => <Settings page="Updates" onClose={close} />),
};

/** The buttons under a message: links open in the browser, the others here, after `onRun`. */
export function MessageActions({ message, onRun }: { message: ContentMessage; onRun?(): void }) {
  return message.actions.map((action, index) => {
    if (action.type === "app" && !APP_ACTIONS[action.action]) return null;
    const run = async () => {
      try {
        const answer = await invoke("content_action", { id: message.id, index });
        onRun?.();
        if (answer) APP_ACTIONS[answer]?.();
      } catch {
        const failure =
          action.type === "url" ? "The link could not be opened" : "Not available now";
        toastFailure(failure)(undefined);
      }
    };
    return (
      <Button key={`${action.type}-${action.label}`} size="small" onClick={run}>
        {action.label}
      </Button>
    );
  });
}

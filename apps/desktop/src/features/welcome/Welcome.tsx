import { useMutation } from "@tanstack/react-query";
import { showCreateLibrary } from "@/features/library/CreateLibrary";
import { enterLibrary, openExistingLibrary, useUpgrading } from "@/features/library/status";
import { errorMessage, invoke } from "@/ipc";
import { useScreen } from "@/reporting";
import { Button, Notice } from "@/ui";
import { messageFor, upgrading, type WayOut } from "./messages";
import { UpgradeProgress } from "./UpgradeProgress";
import { WelcomeLayout } from "./WelcomeLayout";

const WAYS: Record<WayOut, { label: string; take(): Promise<unknown> }> = {
  create: { label: "Create a library", take: async () => showCreateLibrary() },
  open: { label: "Open an existing library", take: openExistingLibrary },
  locate: { label: "Locate the library", take: openExistingLibrary },
  retry: { label: "Try again", take: () => enterLibrary(() => invoke("library_retry")) },
};

/** The first run, and every reason why a library is not open, each with its ways out. */
export function Welcome({ status }: { status: Parameters<typeof messageFor>[0] }) {
  useScreen("welcome");
  const attempt = useMutation({ mutationFn: (way: WayOut) => WAYS[way].take() });
  // A library chosen here whose catalog is old is updated before it opens, as at start-up.
  const chosen = useUpgrading(attempt.isPending);
  const { title, text, ways, progress } = chosen
    ? upgrading(chosen.label, chosen.upgrade)
    : messageFor(status);
  const waiting = status.kind === "reopening";
  const failure = attempt.error && errorMessage(attempt.error);
  const notice = status.kind === "welcome" ? status.notice : null;
  return (
    <WelcomeLayout title={title} text={text} delayed={waiting}>
      {failure && <Notice tone="error">{failure === text ? "That is still so." : failure}</Notice>}
      {notice && <Notice tone="warning">{notice}</Notice>}
      {progress && <UpgradeProgress {...progress} />}
      <div className="welcome-ways">
        {ways.map((way, index) => (
          <Button
            key={way}
            size="large"
            variant={index === 0 && !waiting ? "primary" : "secondary"}
            busy={attempt.isPending && attempt.variables === way}
            onClick={() => attempt.isPending || attempt.mutate(way)}
          >
            {WAYS[way].label}
          </Button>
        ))}
      </div>
    </WelcomeLayout>
  );
}

import type { Phase } from "@/ipc";
import { Button, Notice } from "@/ui";
import { FRESH_SIGN_IN, PHASES, READS_AGAIN, useAccount, useAccountAction } from "./account";

/** The phases in which nothing needs saying while the user is at work. */
const RESTING: Phase[] = ["disabled", "loading", "signed_in", "offline_expired"];

/** What the account has to say while the library is open: a session that ended, or a sign-in. */
export function AccountNotice() {
  const { data: snapshot } = useAccount();
  const act = useAccountAction();
  if (!snapshot || RESTING.includes(snapshot.phase)) return null;
  const { phase } = snapshot;
  const { title, text, fresh } = PHASES[phase];
  // With a library open, the saved sign-in is not read again, since a failed read would close the
  // library: a fresh sign-in is the way on where one can help, and otherwise the next launch reads.
  const { next, label } = READS_AGAIN(phase)
    ? fresh
      ? { next: FRESH_SIGN_IN.action, label: FRESH_SIGN_IN.label }
      : {}
    : PHASES[phase];
  const inBrowser = phase === "waiting" || phase === "not_finished";
  return (
    <Notice
      tone={phase === "session_ended" || inBrowser ? "info" : "warning"}
      actions={
        <>
          {next && label && (
            <Button size="small" busy={act.isPending} onClick={() => act.mutate(next)}>
              {label}
            </Button>
          )}
          {inBrowser && (
            <Button size="small" onClick={() => act.mutate("reopen")}>
              Open the page again
            </Button>
          )}
          <Button
            size="small"
            variant="quiet"
            onClick={() => act.mutate(inBrowser || phase === "mismatch" ? "cancel" : "dismiss")}
          >
            {inBrowser || phase === "mismatch" ? "Cancel" : "Not now"}
          </Button>
        </>
      }
    >
      <strong>{title}.</strong> {text}
    </Notice>
  );
}

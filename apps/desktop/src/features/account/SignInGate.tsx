import { useEffect } from "react";
import { WelcomeLayout } from "@/features/welcome/WelcomeLayout";
import type { Snapshot } from "@/ipc";
import { useScreen } from "@/reporting";
import { Button } from "@/ui";
import { copySignInLink, FRESH_SIGN_IN, PHASES, useAccountAction } from "./account";
import "./Account.css";

/** What the window shows until the account lets the user in. */
export function SignInGate({ snapshot }: { snapshot: Snapshot }) {
  useScreen("account");
  const act = useAccountAction();
  const { phase } = snapshot;
  const { title, text, next, label, fresh } = PHASES[phase];
  const inBrowser = phase === "waiting" || phase === "not_finished";

  // Coming back to the window is the moment to say that the browser has not finished yet.
  useEffect(() => {
    if (!inBrowser) return;
    const focused = () => act.mutate("focus");
    window.addEventListener("focus", focused);
    return () => window.removeEventListener("focus", focused);
  }, [inBrowser, act.mutate]);

  return (
    <WelcomeLayout title={title} text={text} delayed={phase === "loading"}>
      <div className="sign-in-steps">
        {next && label && (
          <Button variant="primary" busy={act.isPending} onClick={() => act.mutate(next)}>
            {label}
          </Button>
        )}
        {fresh && (
          <Button busy={act.isPending} onClick={() => act.mutate(FRESH_SIGN_IN.action)}>
            {FRESH_SIGN_IN.label}
          </Button>
        )}
        {inBrowser && (
          <>
            <Button variant="primary" onClick={() => act.mutate("reopen")}>
              Open the page again
            </Button>
            <Button onClick={() => void copySignInLink()}>Copy the link</Button>
          </>
        )}
        {(inBrowser || phase === "mismatch") && (
          <Button variant="quiet" onClick={() => act.mutate("cancel")}>
            Cancel
          </Button>
        )}
      </div>
      {snapshot.profile && phase !== "signed_out" && (
        <p className="sign-in-profile">
          {snapshot.profile.name ? `${snapshot.profile.name} · ` : ""}
          {snapshot.profile.email}
        </p>
      )}
    </WelcomeLayout>
  );
}

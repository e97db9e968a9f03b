import { Button, confirm, SettingRow, Spinner } from "@/ui";
import { copySignInLink, FRESH_SIGN_IN, PHASES, useAccount, useAccountAction } from "./account";
import "./Account.css";

/** The account's page in the settings: who is signed in, signing out, and signing in again. */
export function AccountSettings() {
  const { data: snapshot } = useAccount();
  const act = useAccountAction();
  if (!snapshot) return <Spinner />;
  const { phase, profile } = snapshot;
  const signedIn = phase === "signed_in";
  const inBrowser = phase === "waiting" || phase === "not_finished";
  const { title, text, next, label, fresh } = PHASES[phase];

  async function signOut() {
    const confirmed = await confirm({
      title: "Sign out of Vorlen?",
      description:
        "Your libraries and photos stay on this computer. You need to sign in again before you can open them.",
      confirmLabel: "Sign out",
    });
    if (confirmed) act.mutate("sign_out");
  }

  return (
    <>
      <SettingRow
        title={profile ? (signedIn ? "Signed in as" : "Last signed in as") : title}
        hint={
          profile ? (
            <span className="account-identity">
              {profile.name && <strong>{profile.name}</strong>}
              <span>{profile.email}</span>
            </span>
          ) : (
            text
          )
        }
      >
        {signedIn && (
          <Button busy={act.isPending && act.variables === "sign_out"} onClick={signOut}>
            Sign out…
          </Button>
        )}
        {!signedIn && next && label && next !== "retry_read" && (
          <Button busy={act.isPending} onClick={() => act.mutate(next)}>
            {label}
          </Button>
        )}
        {!signedIn && fresh && (
          <Button busy={act.isPending} onClick={() => act.mutate(FRESH_SIGN_IN.action)}>
            {FRESH_SIGN_IN.label}
          </Button>
        )}
        {inBrowser && (
          <>
            <Button onClick={() => act.mutate("reopen")}>Open the page again</Button>
            <Button onClick={() => void copySignInLink()}>Copy the link</Button>
          </>
        )}
        {(inBrowser || phase === "mismatch") && (
          <Button variant="quiet" onClick={() => act.mutate("cancel")}>
            Cancel
          </Button>
        )}
      </SettingRow>
      {!signedIn && profile && (
        <SettingRow title={title} hint={text}>
          {null}
        </SettingRow>
      )}
    </>
  );
}

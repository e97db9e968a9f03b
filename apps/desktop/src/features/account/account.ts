import { useMutation, useQuery } from "@tanstack/react-query";
import { type Action, invoke, type Phase, queryClient, type Snapshot } from "@/ipc";
import { toast } from "@/ui";

const KEY = ["account"];

/** Phases in which the saved sign-in has yet to be read: the account is not known yet. */
const UNREAD: Phase[] = ["loading", "keyring_not_answering"];

/** Phases in which the native side is still at work, or waiting for the keyring or the browser. */
const MOVING: Phase[] = [...UNREAD, "waiting", "not_finished"];

const ACCOUNT = { queryKey: KEY, queryFn: () => invoke("account_snapshot") };

/** Asks for the account before the first screen is drawn. Never rejects. */
export const loadAccount = () => queryClient.prefetchQuery(ACCOUNT);

/** Whether the account that has been read lets the user into the window. */
export const accountLetsIn = () => queryClient.getQueryData<Snapshot>(KEY)?.shell_allowed === true;

/** The account as the native side sees it. It sends no events, so it is polled while it moves. */
export function useAccount() {
  return useQuery({
    ...ACCOUNT,
    refetchInterval: ({ state }) => (state.data && MOVING.includes(state.data.phase) ? 500 : 5000),
    refetchIntervalInBackground: true,
  });
}

/**
 * The account once the native side has read the saved sign-in: at start-up the page has no
 * snapshot yet, and the first may still be loading.
 */
export function settledAccount(): Promise<Snapshot> {
  const settled = (snapshot: Snapshot | undefined): snapshot is Snapshot =>
    snapshot !== undefined && !UNREAD.includes(snapshot.phase);
  return new Promise((resolve) => {
    const now = queryClient.getQueryData<Snapshot>(KEY);
    if (settled(now)) return resolve(now);
    const stop = queryClient.getQueryCache().subscribe(() => {
      const snapshot = queryClient.getQueryData<Snapshot>(KEY);
      if (!settled(snapshot)) return;
      stop();
      resolve(snapshot);
    });
    // The screen polls the account while it loads; without it nobody would ask.
    if (now === undefined)
      void queryClient.prefetchQuery({ queryKey: KEY, queryFn: () => invoke("account_snapshot") });
  });
}

/** Whether this build has an account at all. */
export const hasAccount = (snapshot: Snapshot | undefined) =>
  snapshot !== undefined && snapshot.phase !== "disabled";

export function useAccountAction() {
  return useMutation({
    mutationFn: (action: Action) => invoke("account_action", { action }),
    onSuccess: (snapshot) => queryClient.setQueryData(KEY, snapshot),
  });
}

/** Copies the link of the sign-in under way, and says whether that worked. */
export async function copySignInLink() {
  const copied = await invoke("account_copy_sign_in_link").catch(() => false);
  toast(
    copied
      ? { tone: "success", text: "Sign-in link copied" }
      : { tone: "error", text: "The link could not be copied; start the sign-in again" },
  );
}

/**
 * A fresh sign-in, offered where the saved sign-in cannot be read: the native side then starts over
 * above what the damaged or newer file held, and keeps that file aside.
 */
export const FRESH_SIGN_IN = { action: "begin", label: "Sign in again" } as const;

/** Phases whose next step reads the saved sign-in again, which ends an open library if it fails. */
export const READS_AGAIN = (phase: Phase) => PHASES[phase].next === "retry_read";

/** What each phase tells the user, and the one next step it offers. */
export const PHASES: Record<
  Phase,
  { title: string; text: string; next?: Action; label?: string; fresh?: boolean }
> = {
  loading: { title: "Starting…", text: "Reading your sign-in." },
  disabled: { title: "Vorlen", text: "" },
  first_run: {
    title: "Sign in to Vorlen",
    text: "Your browser opens to sign you in. You come back here by yourself afterwards.",
    next: "begin",
    label: "Sign in with your browser",
  },
  first_offline: {
    title: "You are offline",
    text: "Signing in for the first time needs a connection. Connect to the internet and try again.",
    next: "begin",
    label: "Try again",
  },
  waiting: {
    title: "Finish signing in in your browser",
    text: "A sign-in page is open in your browser. When you are done there, Vorlen continues here.",
  },
  not_finished: {
    title: "Still waiting for your browser",
    text: "The sign-in has not come back yet. Open the page again, or copy its link into the browser you use.",
  },
  timed_out: {
    title: "The sign-in took too long",
    text: "Sign-in links last ten minutes. Start again to get a fresh one.",
    next: "begin",
    label: "Sign in again",
  },
  invalid_code: {
    title: "The sign-in was not accepted",
    text: "The sign-in service refused it. Start again.",
    next: "begin",
    label: "Sign in again",
  },
  network: {
    title: "The connection dropped",
    text: "Vorlen could not reach the sign-in service to finish. Check the connection and try again.",
    next: "begin",
    label: "Try again",
  },
  unexpected: {
    title: "The sign-in could not finish",
    text: "The sign-in service answered something Vorlen does not understand. Try again in a moment.",
    next: "begin",
    label: "Try again",
  },
  store_failed: {
    title: "Your sign-in could not be read or saved",
    text: "Vorlen could not read or write its saved sign-in. Check that your keyring is running and try again, or sign in again to start afresh.",
    next: "retry_read",
    label: "Try again",
    fresh: true,
  },
  startup_failed: {
    title: "Signing in is unavailable",
    text: "The account could not start.",
    next: "retry_read",
    label: "Try again",
  },
  locked: {
    title: "Your keyring is locked",
    text: "Vorlen keeps your sign-in in your keyring. Unlock it, then try again.",
    next: "retry_read",
    label: "Try again",
  },
  keyring_not_answering: {
    title: "Your keyring does not answer",
    text: "Vorlen keeps your sign-in in your keyring, which has not answered yet. If it asks for your password, unlock it; Vorlen goes on once it answers. If it never does, restart your keyring or your session.",
    next: "retry_read",
    label: "Try again",
  },
  newer_schema: {
    title: "Saved by a newer Vorlen",
    text: "Your sign-in was saved by a newer version. Update Vorlen to use it.",
    next: "retry_read",
    label: "Try again",
  },
  mismatch: {
    title: "That is another account",
    text: "You signed in as someone other than the account saved here. Use that account instead, or cancel to keep the one you had.",
    next: "use_account",
    label: "Use this account",
  },
  development_not_configured: {
    title: "Signing in is not set up",
    text: "This build has no sign-in service.",
  },
  signed_in: { title: "Signed in", text: "" },
  signed_out: {
    title: "You signed out",
    text: "Sign in again to get back to your libraries.",
    next: "begin",
    label: "Sign in with your browser",
  },
  sign_out_failed: {
    title: "Signing out failed",
    text: "The saved sign-in could not be removed. Try again.",
    next: "sign_out",
    label: "Sign out again",
  },
  session_ended: {
    title: "Your session ended",
    text: "Sign in again to keep your account connected.",
    next: "begin",
    label: "Sign in again",
  },
  offline_expired: {
    title: "Working offline",
    text: "Your session expired while Vorlen could not reach the service. Sign in again once you are online.",
    next: "begin",
    label: "Sign in again",
  },
};

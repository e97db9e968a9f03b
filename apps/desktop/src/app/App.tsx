import { QueryClientProvider } from "@tanstack/react-query";
import { useEffect } from "react";
import { listenForShortcuts, ShortcutSheet, useActions } from "@/actions";
import { useAccount } from "@/features/account/account";
import { SignInGate } from "@/features/account/SignInGate";
import { useReconnectedFolders } from "@/features/folders/folders";
import {
  libraryOpening,
  takeToldBeforeReload,
  useLibraryStatus,
  useStatusChanges,
  useUpgrading,
} from "@/features/library/status";
import { tellUnwritten } from "@/features/photos/unwritten";
import { useFeedbackAction } from "@/features/privacy/FeedbackSheet";
import { PrivacyOffer } from "@/features/privacy/PrivacyOffer";
import { QuitPrompt } from "@/features/quit/QuitPrompt";
import { Settings } from "@/features/settings/Settings";
import { upgrading } from "@/features/welcome/messages";
import { UpgradeProgress } from "@/features/welcome/UpgradeProgress";
import { Welcome } from "@/features/welcome/Welcome";
import { queryClient, type Unwritten, useNativeEvent } from "@/ipc";
import { useStore } from "@/lib/store";
import {
  ErrorBoundary,
  FailedState,
  LoadingState,
  openSheet,
  SheetHost,
  Toaster,
  toast,
} from "@/ui";
import { Frame } from "./Frame";
import { useDeepLinks } from "./useDeepLinks";

function Screen() {
  const { data: account, error, refetch } = useAccount();
  if (error) return <FailedState title="Vorlen could not start" error={error} onRetry={refetch} />;
  // A build with a cloud service lets nobody in before the account does.
  if (!account) return <LoadingState label="Starting…" />;
  if (!account.shell_allowed) return <SignInGate snapshot={account} />;
  return <LibraryScreen />;
}

function LibraryScreen() {
  const { data: status, error, refetch } = useLibraryStatus();
  if (error) return <FailedState title="Vorlen could not start" error={error} onRetry={refetch} />;
  if (!status || status.kind === "loading") return <LoadingState label="Starting…" />;
  if (status.kind === "ready") {
    return (
      <OpenLibrary
        label={status.label}
        opening={status.opening}
        notice={status.notice}
        unwritten={status.unwritten}
      />
    );
  }
  return <Welcome key={status.kind} status={status} />;
}

/** While another library opens in its place, the library shown is out of reach. */
function OpenLibrary(props: {
  label: string;
  opening: number;
  notice?: string | null;
  unwritten?: Unwritten | null;
}) {
  const { label, notice, unwritten } = props;
  const opening = useStore(libraryOpening);
  // Once for each opening that has something to say.
  useEffect(() => {
    if (notice)
      toast({ tone: "warning", text: notice, key: `opening-${props.opening}`, sticky: true });
  }, [notice, props.opening]);
  useStatusChanges();
  const told = unwritten && JSON.stringify(unwritten);
  useEffect(() => tellUnwritten(unwritten, props.opening), [told, props.opening]);
  const upgrade = useUpgrading(opening);
  const message = upgrade && upgrading(upgrade.label, upgrade.upgrade);
  return (
    <>
      <div className="open-library" inert={opening}>
        <Frame library={label} />
      </div>
      {opening && (
        <div className="library-opening" role="dialog" aria-modal aria-label="Opening a library">
          {message?.progress ? (
            <div className="library-upgrading">
              <h2>{message.title}</h2>
              <p>{message.text}</p>
              <UpgradeProgress {...message.progress} />
            </div>
          ) : (
            <LoadingState label="Opening the library…" />
          )}
        </div>
      )}
    </>
  );
}

export function App() {
  useEffect(listenForShortcuts, []);
  useEffect(() => {
    for (const text of takeToldBeforeReload()) toast({ tone: "warning", text, sticky: true });
  }, []);
  useDeepLinks();
  useFeedbackAction();
  useReconnectedFolders();
  useNativeEvent("previews-disk-full", ({ message }) =>
    toast({ tone: "warning", text: message, sticky: true }),
  );
  useActions({
    "app.settings": () => openSheet((close) => <Settings onClose={close} />),
    "app.shortcuts": () => openSheet((close) => <ShortcutSheet onClose={close} />),
  });
  // Quitting must keep working after a fault, so its prompt stands outside the boundary.
  return (
    <QueryClientProvider client={queryClient}>
      <ErrorBoundary area="root">
        <Screen />
      </ErrorBoundary>
      <PrivacyOffer />
      <SheetHost />
      <QuitPrompt />
      <Toaster />
    </QueryClientProvider>
  );
}

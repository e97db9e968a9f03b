import { QueryClientProvider } from "@tanstack/react-query";
import { useEffect } from "react";
import { listenForShortcuts, ShortcutSheet, useActions } from "@/actions";
import { QuitPrompt } from "@/features/quit/QuitPrompt";
import { Settings } from "@/features/settings/Settings";
import { WelcomeLayout } from "@/features/welcome/WelcomeLayout";
import { queryClient } from "@/ipc";
import { ErrorBoundary, openSheet, SheetHost, Toaster } from "@/ui";
import { useDeepLinks } from "./useDeepLinks";

export function App() {
  useEffect(listenForShortcuts, []);
  useDeepLinks();
  useActions({
    "app.settings": () => openSheet((close) => <Settings onClose={close} />),
    "app.shortcuts": () => openSheet((close) => <ShortcutSheet onClose={close} />),
  });
  // Quitting must keep working after a fault, so its prompt stands outside the boundary.
  return (
    <QueryClientProvider client={queryClient}>
      <ErrorBoundary area="root">
        <WelcomeLayout
          title="From a full card to the keepers."
          text="Vorlen copies your photos safely, lets you cull them at the speed of the keyboard and hands the best to your editor."
        />
      </ErrorBoundary>
      <SheetHost />
      <QuitPrompt />
      <Toaster />
    </QueryClientProvider>
  );
}

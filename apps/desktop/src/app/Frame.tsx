import { useEffect } from "react";
import { useActions } from "@/actions";
import { AccountNotice } from "@/features/account/AccountNotice";
import { Details } from "@/features/details/Details";
import { usePhotoActions } from "@/features/editing/usePhotoActions";
import { AbsentShoot } from "@/features/folders/AbsentShoot";
import { GridScreen } from "@/features/grid/GridScreen";
import { Checklist } from "@/features/guides/Checklist";
import { Tips } from "@/features/guides/Tips";
import { useHandingOff } from "@/features/handoff/useHandingOff";
import { useImporting } from "@/features/import/useImporting";
import { useCatalogChanges } from "@/features/library/catalog";
import { navigation, useShootId } from "@/features/library/navigation";
import { Loupe } from "@/features/loupe/Loupe";
import { enlarge, mode } from "@/features/loupe/mode";
import { beginPass, leaveLoupe, pass } from "@/features/loupe/pass";
import { QuickView } from "@/features/loupe/QuickView";
import { autoAdvance, cullAfterImport } from "@/features/photos/cullSettings";
import { UnsavedDecisions } from "@/features/photos/UnsavedDecisions";
import { followView, gridView } from "@/features/photos/view";
import { renewSpanEpoch } from "@/features/privacy/reporter";
import { SampleNotice } from "@/features/sample/SampleNotice";
import { useSampleEvents } from "@/features/sample/sample";
import { useCommandMenu } from "@/features/search/CommandMenu";
import { SearchNotices } from "@/features/search/SearchResults";
import { useShoot } from "@/features/shoots/queries";
import { useDrivesAskedAgain } from "@/features/shoots/unanswered";
import { useRememberedShoot } from "@/features/sidebar/rememberedShoot";
import { Sidebar, useLibraryActions } from "@/features/sidebar/Sidebar";
import { Notices, WhatsNew } from "@/features/updates/Messages";
import { tellOfChannelMove } from "@/features/updates/UpdateSettings";
import { tell } from "@/ipc";
import { useObserved, useStore } from "@/lib/store";
import { useScreen } from "@/reporting";
import { ErrorBoundary } from "@/ui";
import { Header } from "./Header";
import { WorkRows } from "./WorkRows";
import "./Frame.css";

function ShootNotice() {
  const shoot = useShoot(useShootId());
  return shoot && <AbsentShoot shoot={shoot} />;
}

function Browser({ library }: { library: string }) {
  const place = useStore(navigation).here.kind;
  useScreen(place);
  const quick = useStore(mode) === "quick";
  useDrivesAskedAgain();
  useActions({ "view.detail": () => enlarge("loupe"), "view.quickview": () => enlarge("quick") });
  return (
    <div className="frame-columns">
      <ErrorBoundary area="sidebar" frame={(notice) => <div className="sidebar">{notice}</div>}>
        <Sidebar library={library}>
          <Checklist />
          <WorkRows />
        </Sidebar>
      </ErrorBoundary>
      <main className="frame-main">
        <Header />
        <AccountNotice />
        <Notices />
        <ShootNotice />
        <SampleNotice />
        <Tips />
        {place === "search" && <SearchNotices />}
        <ErrorBoundary area="grid">
          <GridScreen />
        </ErrorBoundary>
      </main>
      <ErrorBoundary area="grid" frame={(notice) => <div className="details">{notice}</div>}>
        <Details />
      </ErrorBoundary>
      {quick && <QuickView />}
    </div>
  );
}

/** Brings the settings that live outside the preferences into step with the native side. */
function useNativeSettings() {
  const enabled = useObserved(gridView, () => gridView.get().showFirst === "raw");
  useEffect(() => tell("settings_set_raw_first", { enabled }), [enabled]);
  useEffect(() => {
    autoAdvance.load();
    cullAfterImport.load();
  }, []);
}

/** Whatever stays on offer in both the grid and the loupe. It draws nothing. */
function SharedActions({ library }: { library: string }) {
  const shoot = useShoot(useShootId());
  const passing = useObserved(pass, () => pass.get() !== undefined);
  const cullable = shoot && Number(shoot.photo_count) > 0 && !passing;
  usePhotoActions();
  useCommandMenu();
  useLibraryActions();
  useHandingOff(library);
  useActions({
    "header.continue": cullable && (() => beginPass(shoot.id)),
    "app.escape": leaveLoupe,
  });
  return null;
}

/** The window while a library is open. */
export function Frame({ library }: { library: string }) {
  useCatalogChanges();
  useNativeSettings();
  useImporting();
  useRememberedShoot();
  useSampleEvents();
  useEffect(followView, []);
  useEffect(() => void renewSpanEpoch(), []);
  useEffect(() => void tellOfChannelMove(), []);
  useEffect(() => navigation.subscribe(leaveLoupe), []);
  return (
    <div className="frame">
      <SharedActions library={library} />
      <UnsavedDecisions />
      <WhatsNew />
      {useStore(mode) === "loupe" ? (
        <ErrorBoundary area="loupe">
          <Loupe />
        </ErrorBoundary>
      ) : (
        <Browser library={library} />
      )}
    </div>
  );
}

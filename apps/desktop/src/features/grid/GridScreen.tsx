import { FolderDown, ImagePlus, Images, ListFilter } from "lucide-react";
import { ActionButton } from "@/actions";
import { useShootId } from "@/features/library/navigation";
import { useGridBurstKeys } from "@/features/loupe/BurstBar";
import { changeView, cullCounts, cullFilter, photos } from "@/features/photos/view";
import { SampleOffer } from "@/features/sample/SampleOffer";
import { NoResults } from "@/features/search/SearchResults";
import { uncheckedShoot } from "@/features/sidebar/rememberedShoot";
import { useObserved, useStore } from "@/lib/store";
import { Button, EmptyState, FailedState, LoadingState } from "@/ui";
import { Grid } from "./Grid";
import { GridToolbar } from "./GridToolbar";

const NONE_SHOWN = {
  all: "Every photo here is rejected",
  pick: "No picks yet",
  maybe: "No maybes",
  reject: "No rejects",
  unflagged: "Every photo is decided",
};

function NoPhotos() {
  const shootId = useShootId();
  // A shoot of the library that was open before, as after a switch, until it gives way.
  const unchecked = useStore(uncheckedShoot);
  if (shootId && shootId === unchecked) return <LoadingState label="Reading photos…" />;
  if (shootId) {
    return (
      <EmptyState
        icon={Images}
        title="This shoot is empty"
        text="Select photos anywhere in the library and choose Add to shoot."
      >
        <ActionButton action="go-library">Go to all photos</ActionButton>
      </EmptyState>
    );
  }
  return (
    <EmptyState
      icon={ImagePlus}
      title="Bring in your first photos"
      text="Choose a folder, or drop one on this window. Vorlen never changes your originals."
    >
      <ActionButton action="sidebar.import" variant="primary" size="large" icon={FolderDown}>
        Import photos
      </ActionButton>
      <SampleOffer />
    </EmptyState>
  );
}

/** Says that the filter leaves nothing, and offers to lift it. */
export function NoneShown() {
  const filter = useStore(cullFilter);
  return (
    <EmptyState icon={ListFilter} title={NONE_SHOWN[filter]}>
      {filter === "all" ? (
        <Button onClick={() => changeView({ rejects: "dim" })}>Show rejects</Button>
      ) : (
        <Button onClick={() => cullFilter.set("all")}>Show all photos</Button>
      )}
    </EmptyState>
  );
}

/** The photos of the open place, or the reason why there are none to show. */
export function GridScreen() {
  useGridBurstKeys();
  const snapshot = useObserved(photos, () => photos.snapshot);
  const error = useObserved(photos, () => photos.error);
  if (error) {
    return (
      <FailedState title="The photos could not be read" error={error} onRetry={photos.refresh} />
    );
  }
  // A broad search lists its first photos before its counts by decision are in.
  if (snapshot && snapshot.count === 0 && cullCounts().all === 0)
    return snapshot.query.search ? <NoResults /> : <NoPhotos />;
  return (
    <>
      <GridToolbar />
      {!snapshot && <LoadingState label="Reading photos…" />}
      {snapshot?.count === 0 && <NoneShown />}
      {!!snapshot?.count && <Grid key={JSON.stringify(snapshot.query)} snapshot={snapshot} />}
    </>
  );
}

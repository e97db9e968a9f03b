import { FileWarning, TriangleAlert } from "lucide-react";
import { type MouseEvent, useEffect, useRef, useState } from "react";
import { photoMenu } from "@/features/editing/photoMenu";
import { AbsentShoot } from "@/features/folders/AbsentShoot";
import { locateOriginal } from "@/features/folders/folders";
import { UnreachableFolders } from "@/features/folders/UnreachableFolders";
import { NoneShown } from "@/features/grid/GridScreen";
import { useShootId } from "@/features/library/navigation";
import { noteCulling, useCulling } from "@/features/photos/culling";
import { PARTLY_READ, type Photo, REPLACED_BY_LINK } from "@/features/photos/photo";
import { gridView, usePhotos } from "@/features/photos/view";
import { useShoot } from "@/features/shoots/queries";
import { useObserved, useStore } from "@/lib/store";
import { useScreen } from "@/reporting";
import { Button, ContextMenu, FailedState } from "@/ui";
import { BurstBar, useBurstlessKeys } from "./BurstBar";
import { useBursts } from "./bursts";
import { DeepZoom, fitToView, zoom } from "./DeepZoom";
import { Filmstrip } from "./Filmstrip";
import { BottomBar, TopBar } from "./LoupeBars";
import { useOriginalLooked } from "./originalLook";
import { cardOpen, PhotoCard } from "./PhotoCard";
import { pass, visit } from "./pass";
import { Slides } from "./Slides";
import { sourceKind } from "./source";
import { advance, useLoupeKeys } from "./useLoupeKeys";
import { useTilePrefetch } from "./useTilePrefetch";
import { walk } from "./walk";
import "./Loupe.css";

/** Tells the native side which photo is being seen, and that background work should yield. */
function useVisiting(id: string | undefined) {
  const passId = useObserved(pass, () => pass.get()?.pass_id);
  useCulling();
  useEffect(() => {
    if (!id) return;
    noteCulling();
    if (passId) visit(id);
  }, [id, passId]);
}

function zoomAtPointer({ target, currentTarget, clientX, clientY }: MouseEvent) {
  if (!(target as Element).closest(".slides")) return;
  const { left, top } = currentTarget.getBoundingClientRect();
  zoom.set({ scale: 1, spot: { x: clientX - left, y: clientY - top } });
}

function MissingOriginal({ photo }: { photo: Photo }) {
  return (
    <div className="loupe-pill" title={photo.replaced_by_link ? REPLACED_BY_LINK : undefined}>
      <TriangleAlert aria-hidden />
      {photo.replaced_by_link
        ? "Original missing: its folder was replaced by a link"
        : "Original missing"}
      <Button size="small" onClick={() => locateOriginal(photo.source_id)}>
        Locate…
      </Button>
    </div>
  );
}

/** Gives one photo the window. */
export function Loupe() {
  const { current: photo, cursor, count, error, refresh } = usePhotos();
  const stage = useRef<HTMLDivElement>(null);
  const bursts = useBursts();
  const burst = bursts.of(photo);
  const zoomed = useStore(zoom);
  const carded = useStore(cardOpen);
  useScreen("cull");
  useLoupeKeys(stage);
  useVisiting(photo?.id);
  useOriginalLooked(photo);
  const shootId = useShootId();
  useBurstlessKeys(burst, shootId !== null);
  const shoot = useShoot(shootId);
  const unreachable =
    shoot?.availability === "offline" ||
    shoot?.availability === "missing" ||
    shoot?.availability === "set_aside";
  // Without a shoot, as in All photos or a search, only the refused picture tells of it.
  const [outOfReach, setOutOfReach] = useState<string>();
  const { step } = walk;
  const photoAt = (offset: number) => (offset === 0 ? photo : walk.photoAt(step + offset));
  const prefetchNeighbours = useTilePrefetch(photoAt);

  useEffect(() => {
    sourceKind.set(gridView.get().showFirst);
    return fitToView;
  }, []);
  useEffect(() => {
    if (count > 0 && cursor === undefined) walk.goTo(0);
  }, [count, cursor]);

  return (
    <main className="loupe" aria-label="Loupe">
      <TopBar />
      <ContextMenu groups={() => photoMenu("context_menu")}>
        {/* biome-ignore lint/a11y: zooming has its own key and button */}
        <div ref={stage} className="loupe-stage" onClick={zoomAtPointer}>
          {error ? (
            <FailedState title="The photos could not be read" error={error} onRetry={refresh} />
          ) : (
            count === 0 && <NoneShown />
          )}
          {photo && !error && (
            <>
              <Slides
                photoAt={photoAt}
                unreachable={unreachable}
                onPainted={prefetchNeighbours}
                onOutOfReach={setOutOfReach}
              />
              {zoomed && <DeepZoom photo={photo} />}
              <div className="loupe-notes">
                {shoot && <AbsentShoot shoot={shoot} className="loupe-pill" />}
                {!shootId && outOfReach === photo.id && (
                  <UnreachableFolders className="loupe-pill" />
                )}
                {photo.missing && !unreachable && <MissingOriginal photo={photo} />}
                {photo.partly_read && !photo.missing && (
                  <div className="loupe-pill">
                    <FileWarning aria-hidden />
                    {PARTLY_READ}
                  </div>
                )}
                {burst && <BurstBar burst={burst} photo={photo} onAdvance={advance} />}
              </div>
              {carded && <PhotoCard photo={photo} />}
            </>
          )}
        </div>
      </ContextMenu>
      <BottomBar />
      <Filmstrip bursts={bursts} />
    </main>
  );
}

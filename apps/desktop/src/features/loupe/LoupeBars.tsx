import {
  ChevronLeft,
  Ellipsis,
  Info,
  RotateCcw,
  RotateCw,
  SkipForward,
  ZoomIn,
} from "lucide-react";
import { Toolbar } from "radix-ui";
import { memo } from "react";
import { ActionButton, ToolbarAction } from "@/actions";
import { DecisionButtons } from "@/features/editing/DecisionButtons";
import { photoMenu } from "@/features/editing/photoMenu";
import { useShootId } from "@/features/library/navigation";
import { CullFilter } from "@/features/photos/CullFilter";
import { autoAdvance } from "@/features/photos/cullSettings";
import { useCull } from "@/features/photos/decisions";
import { photos, usePhotos } from "@/features/photos/view";
import { useSearchedText } from "@/features/search/place";
import { cullStepName, useShoot } from "@/features/shoots/queries";
import { formatCount } from "@/lib/format";
import { useObserved, useStore } from "@/lib/store";
import { Button, IconButton, Menu, Segmented } from "@/ui";
import { zoom } from "./DeepZoom";
import { PassProgress } from "./PassProgress";
import { cardOpen } from "./PhotoCard";
import { leaveLoupe, pass } from "./pass";
import { offersSource, pictureless, SOURCE_KINDS, sourceKind } from "./source";
import { walk } from "./walk";

/** The pass under way, or the header's next step, which a loupe opened on a photo also offers. */
function PassOrStart() {
  const progress = useStore(pass);
  const shoot = useShoot(useShootId());
  if (!shoot) return null;
  if (progress) return <PassProgress progress={progress} />;
  return <ActionButton action="header.continue">{cullStepName(shoot.cull)}</ActionButton>;
}

export const TopBar = memo(function TopBar() {
  const shoot = useShoot(useShootId());
  const searched = useSearchedText();
  const place =
    searched === undefined ? (shoot?.name ?? "All photos") : `Results for “${searched}”`;
  return (
    <header className="loupe-bar loupe-top">
      <div>
        <Button variant="quiet" className="loupe-back" icon={ChevronLeft} onClick={leaveLoupe}>
          <span className="truncate">{place}</span>
        </Button>
      </div>
      <div className="loupe-filter">
        <CullFilter />
      </div>
      <div>
        <PassOrStart />
      </div>
    </header>
  );
});

function Caption() {
  const { current } = usePhotos();
  const length = useObserved(walk, () => walk.length);
  if (!current) return null;
  return (
    <>
      <span className="loupe-count faint">
        {formatCount(walk.step + 1)} / {formatCount(length)}
      </span>
      <strong className="loupe-name truncate">{current.filename}</strong>
    </>
  );
}

function Decisions() {
  return <DecisionButtons current={useCull(usePhotos().current)} />;
}

function SourceChoice() {
  const kind = useStore(sourceKind);
  useStore(pictureless);
  const offered = useObserved(photos, () => !!photos.current && offersSource(photos.current));
  if (!offered) return null;
  return <Segmented label="Source" options={SOURCE_KINDS} value={kind} onChange={sourceKind.set} />;
}

export const BottomBar = memo(function BottomBar() {
  return (
    <Toolbar.Root className="loupe-bar" aria-label="Photo">
      <div>
        <Caption />
      </div>
      <div>
        <Decisions />
      </div>
      <div>
        <SourceChoice />
        <ToolbarAction
          action="cull.toggleAutoAdvance"
          icon={SkipForward}
          aria-pressed={useStore(autoAdvance)}
        />
        <ToolbarAction action="photo.rotateLeft" icon={RotateCcw} className="roomy-only" />
        <ToolbarAction action="photo.rotateRight" icon={RotateCw} className="roomy-only" />
        <ToolbarAction action="loupe.zoomToggle" icon={ZoomIn} aria-pressed={!!useStore(zoom)} />
        <ToolbarAction action="view.toggleExif" icon={Info} aria-pressed={useStore(cardOpen)} />
        <Menu groups={() => photoMenu("toolbar")}>
          <Toolbar.Button asChild>
            <IconButton label="More actions" icon={Ellipsis} />
          </Toolbar.Button>
        </Menu>
      </div>
    </Toolbar.Root>
  );
});

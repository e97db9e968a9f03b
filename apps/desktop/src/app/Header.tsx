import {
  ChevronLeft,
  ChevronRight,
  Ellipsis,
  FolderDown,
  PanelLeft,
  PanelRight,
  Play,
  Search,
  Send,
} from "lucide-react";
import { Toolbar } from "radix-ui";
import { ToolbarAction, useActions } from "@/actions";
import { detailsOpen } from "@/features/details/Details";
import { focusGrid } from "@/features/grid/Grid";
import { ALL_PHOTOS, navigation, useShootId } from "@/features/library/navigation";
import { useHiddenRejects } from "@/features/photos/view";
import { useSearchedText } from "@/features/search/place";
import { SearchTitle } from "@/features/search/SearchResults";
import { renameShoot, retitling, shootMenu } from "@/features/shoots/commands";
import { cullState, cullStepName, shootDay, useShoot, useShoots } from "@/features/shoots/queries";
import type { ShootDto } from "@/ipc";
import { dotted, plural } from "@/lib/format";
import { useStore } from "@/lib/store";
import { IconButton, InlineName, Menu } from "@/ui";
import "./Header.css";

/** Said beside a count of every photo, where the grid shows fewer. */
function useHiddenWords(shootId: string | null) {
  const hidden = useHiddenRejects(shootId);
  return hidden > 0 && `${plural(hidden, "reject")} hidden`;
}

function ShootTitle({ shoot }: { shoot: ShootDto }) {
  const hidden = useHiddenWords(shoot.id);
  const startRenaming = () => retitling.set(shoot.id);
  useActions({ "header.rename": startRenaming });

  function finishRenaming(name?: string) {
    retitling.set(undefined);
    focusGrid();
    if (name) void renameShoot(shoot.id, name);
  }

  if (useStore(retitling) === shoot.id) {
    return <InlineName label="Shoot name" value={shoot.name} onDone={finishRenaming} />;
  }
  return (
    <>
      <h1 className="truncate" onDoubleClick={startRenaming}>
        {shoot.name}
      </h1>
      <Menu groups={() => shootMenu(shoot, startRenaming)} align="start">
        <Toolbar.Button asChild>
          <IconButton label="Shoot actions" size="small" icon={Ellipsis} />
        </Toolbar.Button>
      </Menu>
      <span className="header-facts truncate roomy-only">
        {dotted(shootDay(shoot), plural(shoot.photo_count, "photo"), hidden, cullState(shoot.cull))}
      </span>
    </>
  );
}

function LibraryTitle() {
  const { shoots, photoCount } = useShoots();
  const hidden = useHiddenWords(null);
  return (
    <>
      <h1 className="truncate">All photos</h1>
      <span className="header-facts truncate roomy-only">
        {shoots?.length && photoCount
          ? dotted(plural(photoCount, "photo"), hidden, plural(shoots.length, "shoot"))
          : null}
      </span>
    </>
  );
}

/** The one thing that a photographer most likely wants to do here. */
function NextStep({ shoot }: { shoot: ShootDto | undefined }) {
  if (!shoot) {
    return (
      <>
        <ToolbarAction action="header.handoff" icon={Send} />
        <ToolbarAction action="sidebar.import" variant="primary" icon={FolderDown}>
          Import
        </ToolbarAction>
      </>
    );
  }
  const { cull } = shoot;
  const culled = cull.kind === "culling" && Number(cull.times) > 0;
  const step = cullStepName(cull);
  const ready = culled || cull.kind === "skipped";
  return (
    <>
      {!ready && <ToolbarAction action="header.handoff" icon={Send} />}
      {/* Once culled, where room is short, the shoot's name matters more than these words. */}
      <ToolbarAction
        action="header.continue"
        variant={ready ? "secondary" : "primary"}
        icon={Play}
        aria-label={step}
      >
        <span className={ready ? "roomy-only" : undefined}>{step}</span>
      </ToolbarAction>
      {ready && (
        <ToolbarAction action="header.handoff" variant="primary" icon={Send}>
          Hand off
        </ToolbarAction>
      )}
    </>
  );
}

export function Header() {
  const { behind, ahead } = useStore(navigation);
  const shootId = useShootId();
  const shoot = useShoot(shootId);
  const searched = useSearchedText();
  useActions({
    "history.back": behind.length > 0 && navigation.back,
    "history.forward": ahead.length > 0 && navigation.forward,
    "go-library": () => navigation.go(ALL_PHOTOS),
  });
  return (
    <Toolbar.Root className="header" aria-label="Title bar">
      <ToolbarAction action="sidebar.toggle" icon={PanelLeft} />
      <ToolbarAction action="history.back" icon={ChevronLeft} />
      <ToolbarAction action="history.forward" icon={ChevronRight} />
      <div className="header-title">
        {shoot && <ShootTitle shoot={shoot} />}
        {!shootId && (searched ? <SearchTitle text={searched} /> : <LibraryTitle />)}
      </div>
      <ToolbarAction action="app.cmdPalette" icon={Search} />
      {(shoot || !shootId) && !searched && <NextStep shoot={shoot} />}
      {!useStore(detailsOpen) && <ToolbarAction action="details.toggle" icon={PanelRight} />}
    </Toolbar.Root>
  );
}

import {
  ChevronDown,
  FolderDown,
  FolderOpen,
  Keyboard,
  MessageSquare,
  Plus,
  Search,
  Settings,
} from "lucide-react";
import { type KeyboardEvent, type ReactNode, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { ACTIONS, ActionButton, useActions, useOffered } from "@/actions";
import { detailsOpen } from "@/features/details/Details";
import { useFolders } from "@/features/folders/folders";
import { focusGrid } from "@/features/grid/Grid";
import { showCreateLibrary } from "@/features/library/CreateLibrary";
import { openExistingLibrary } from "@/features/library/status";
import { decisions } from "@/features/photos/decisions";
import { createShoot } from "@/features/shoots/commands";
import { useShoots } from "@/features/shoots/queries";
import { useStore } from "@/lib/store";
import { Button, FailedState, Menu, TextField, toastFailure } from "@/ui";
import { setOpen, sidebarRows, sidebarState } from "./rows";
import { openRow, SidebarTree } from "./SidebarTree";
import { SidebarWork } from "./SidebarWork";
import "./Sidebar.css";

// Decisions belong to the library they were made in, so they are written before it is left.
const leave = (next: () => unknown) => () =>
  decisions
    .inTurn(async () => {})
    .then(next)
    .catch(toastFailure("The library could not be switched"));

/** Offers another library wherever the window is, the sidebar shown or not. */
export function useLibraryActions() {
  useActions({ "library.switch": leave(openExistingLibrary) });
}

function LibraryMenu({ name }: { name: string }) {
  const items = [
    { label: ACTIONS["library.switch"].label, icon: FolderOpen, run: leave(openExistingLibrary) },
    { label: "Create a library…", icon: Plus, run: leave(showCreateLibrary) },
  ];
  return (
    <Menu groups={() => [items]} align="start">
      <Button variant="quiet" className="sidebar-library" aria-label={`Library: ${name}`}>
        <img src="/icon.svg" alt="" />
        <span className="truncate">{name}</span>
        <ChevronDown className="faint" aria-hidden />
      </Button>
    </Menu>
  );
}

/** `children` are the rows of running work, shown at the foot. */
export function Sidebar({ library, children }: { library: string; children?: ReactNode }) {
  const state = useStore(sidebarState);
  const [filter, setFilter] = useState("");
  const filterField = useRef<HTMLInputElement>(null);
  const { shoots, photoCount, error, refetch } = useShoots();
  const folders = useFolders().data;
  const takesFeedback = useOffered("send-feedback");
  const rows = useMemo(
    () => sidebarRows({ state, filter: filter.trim(), photoCount, shoots, folders: folders ?? [] }),
    [state, filter, photoCount, shoots, folders],
  );

  const visible = () => Boolean(filterField.current?.offsetParent);
  function show() {
    flushSync(() => setOpen("open", true));
    if (!visible()) flushSync(() => detailsOpen.choose(false));
  }

  useActions({
    "sidebar.toggle": () => (visible() ? setOpen("open", false) : show()),
    "sidebar.newShoot": createShoot,
    "sidebar.filter": () => {
      show();
      filterField.current?.focus();
    },
  });

  function onFilterKey(event: KeyboardEvent) {
    const firstMatch = rows.find((row) => row.kind === "shoot");
    if (event.key === "ArrowDown") document.querySelector<HTMLElement>(".sidebar-tree")?.focus();
    else if (event.key === "Enter" && firstMatch) openRow(firstMatch);
    else if (event.key === "Escape") filter ? setFilter("") : focusGrid();
    else return;
    event.preventDefault();
  }

  if (!state.open) return null;
  return (
    <nav className="sidebar" aria-label="Sidebar">
      <div className="sidebar-line sidebar-top">
        <LibraryMenu name={library} />
      </div>
      <div className="sidebar-line">
        <div className="sidebar-filter">
          <Search aria-hidden />
          <TextField
            ref={filterField}
            aria-label="Filter shoots"
            placeholder="Filter shoots"
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
            onKeyDown={onFilterKey}
          />
        </div>
        <ActionButton action="sidebar.newShoot" icon={Plus} />
      </div>
      {error && !shoots ? (
        <FailedState title="The shoots could not be read" error={error} onRetry={refetch} />
      ) : (
        <SidebarTree rows={rows} />
      )}
      <SidebarWork>{children}</SidebarWork>
      <div className="sidebar-line sidebar-foot">
        <ActionButton action="sidebar.import" icon={FolderDown} className="spacer">
          Import
        </ActionButton>
        {takesFeedback && <ActionButton action="send-feedback" icon={MessageSquare} />}
        <ActionButton action="app.shortcuts" icon={Keyboard} />
        <ActionButton action="app.settings" icon={Settings} />
      </div>
    </nav>
  );
}

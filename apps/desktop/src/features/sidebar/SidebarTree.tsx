import { useVirtualizer } from "@tanstack/react-virtual";
import { Ellipsis } from "lucide-react";
import { type MouseEvent, useCallback, useEffect, useRef, useState } from "react";
import { useActions } from "@/actions";
import { folderMenu } from "@/features/folders/folders";
import { focusGrid } from "@/features/grid/Grid";
import { ALL_PHOTOS, goToShoot, navigation, useShootId } from "@/features/library/navigation";
import { renameShoot, shootMenu } from "@/features/shoots/commands";
import { ShootCover } from "@/features/shoots/ShootCover";
import { clamp } from "@/lib/numbers";
import { useLatest } from "@/lib/useLatest";
import { useRem } from "@/preferences";
import { Button, ContextMenu, InlineName, openContextMenu } from "@/ui";
import { RowContent } from "./RowContent";
import { ROW_HEIGHTS, type Row, setOpen } from "./rows";

const rowId = (row: Row) => `sidebar-${row.key}`;
const hasMenu = (row: Row | undefined) => row?.kind === "shoot" || row?.kind === "folder";

function showMenu(row: Row) {
  const element = document.getElementById(rowId(row));
  if (element) openContextMenu(element);
}

export function openRow(row: Row) {
  if (row.kind === "section") return setOpen(row.section, !row.open);
  if (row.kind === "folder") return showMenu(row);
  if (row.kind === "note") return;
  if (row.kind === "shoot") goToShoot(row.shoot.id);
  else navigation.go(ALL_PHOTOS);
  // The next key is meant for the photos; a grid that is still loading takes the focus itself.
  (document.activeElement as HTMLElement | null)?.blur();
  focusGrid();
}

/**
 * The row that `key` names, or, where a filter left it out, the first place to go to: not a
 * heading, which Return would fold.
 */
function pointedAt(rows: Row[], key: string) {
  const named = rows.findIndex((row) => row.key === key);
  if (named >= 0) return named;
  return Math.max(
    0,
    rows.findIndex((row) => row.kind === "library" || row.kind === "shoot"),
  );
}

function useRowVirtualizer(rows: Row[], tree: { current: HTMLElement | null }) {
  const rem = useRem();
  return useVirtualizer({
    count: rows.length,
    getScrollElement: () => tree.current,
    estimateSize: (index) => ROW_HEIGHTS[rows[index]?.kind ?? "note"] * rem,
    // Sizes are worked out again whenever this function is a new one.
    getItemKey: useCallback((index: number) => `${rem}:${rows[index]?.key}`, [rows, rem]),
    overscan: 6,
  });
}

export function SidebarTree({ rows }: { rows: Row[] }) {
  const tree = useRef<HTMLDivElement>(null);
  const virtualizer = useRowVirtualizer(rows, tree);
  const openKey = useShootId() ?? "library";
  const [activeKey, setActiveKey] = useState(openKey);
  const [renamingKey, setRenamingKey] = useState<string>();
  const activeIndex = pointedAt(rows, activeKey);
  const active = rows[activeIndex];

  function activate(index: number) {
    const target = clamp(index, 0, rows.length - 1);
    setActiveKey(rows[target]?.key ?? openKey);
    virtualizer.scrollToIndex(target);
  }
  const activateKey = useLatest((key: string) => activate(pointedAt(rows, key)));
  useEffect(() => activateKey.current(openKey), [openKey, activateKey]);

  function setSectionOpen(open: boolean) {
    const index = rows.findLastIndex((row, at) => at <= activeIndex && row.kind === "section");
    const section = rows[index];
    if (section?.kind !== "section") return;
    if (!open) activate(index);
    setOpen(section.section, open);
  }

  useActions(
    {
      "sidebar.next": () => activate(activeIndex + 1),
      "sidebar.prev": () => activate(activeIndex - 1),
      "sidebar.first": () => activate(0),
      "sidebar.last": () => activate(rows.length - 1),
      "sidebar.expand": () => setSectionOpen(true),
      "sidebar.collapse": () => setSectionOpen(false),
      "sidebar.open": () => active && openRow(active),
      "sidebar.rename": () => active?.kind === "shoot" && setRenamingKey(active.key),
      "sidebar.menu": () => active && showMenu(active),
      "app.escape": focusGrid,
    },
    { within: tree },
  );

  const rowUnder = ({ target }: MouseEvent) =>
    rows[Number((target as Element).closest<HTMLElement>(".sidebar-row")?.dataset.index)];

  function onClick(event: MouseEvent) {
    const row = rowUnder(event);
    if (!row || row.key === renamingKey) return;
    if ((event.target as Element).closest("button")) showMenu(row);
    else openRow(row);
  }

  function onContextMenu(event: MouseEvent) {
    const row = rowUnder(event);
    if (hasMenu(row)) setActiveKey(row.key);
    else event.preventDefault();
  }

  function menu() {
    if (active?.kind === "shoot") return shootMenu(active.shoot, () => setRenamingKey(active.key));
    return active?.kind === "folder" ? folderMenu(active.folder) : [];
  }

  function finishRenaming(shootId: string, name?: string) {
    setRenamingKey(undefined);
    tree.current?.focus();
    if (name) void renameShoot(shootId, name);
  }

  const items = virtualizer.getVirtualItems().map(({ index, start, size }) => {
    const row = rows[index] as Row;
    return (
      // biome-ignore lint/a11y/useFocusableInteractive: the tree holds the focus and points at a row
      <div
        key={row.key}
        id={rowId(row)}
        className="sidebar-row"
        role="treeitem"
        aria-level={row.kind === "library" || row.kind === "section" ? 1 : 2}
        aria-selected={row.key === openKey}
        aria-expanded={row.kind === "section" ? row.open : undefined}
        data-kind={row.kind}
        data-index={index}
        data-active={row === active || undefined}
        style={{ top: start, height: size }}
      >
        {row.kind === "shoot" && row.key === renamingKey ? (
          <>
            <ShootCover shoot={row.shoot} />
            <InlineName
              label="Shoot name"
              value={row.shoot.name}
              onDone={(name) => finishRenaming(row.shoot.id, name)}
            />
          </>
        ) : (
          <>
            <RowContent row={row} />
            {hasMenu(row) && (
              <Button
                variant="quiet"
                size="small"
                className="button-icon"
                icon={Ellipsis}
                tabIndex={-1}
                aria-label="Actions"
              />
            )}
          </>
        )}
      </div>
    );
  });

  return (
    <ContextMenu groups={menu}>
      {/* biome-ignore lint/a11y/useKeyWithClickEvents: its keys are the actions above */}
      <div
        ref={tree}
        className="sidebar-tree"
        role="tree"
        tabIndex={0}
        aria-label="Library"
        aria-activedescendant={active && rowId(active)}
        onClick={onClick}
        onContextMenu={onContextMenu}
      >
        <div style={{ position: "relative", height: virtualizer.getTotalSize() }}>{items}</div>
      </div>
    </ContextMenu>
  );
}

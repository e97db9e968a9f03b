import { useActions } from "@/actions";
import { ALL_PHOTOS, navigation } from "@/features/library/navigation";
import { changeView, gridView, photos, selection, TILE_SIZES } from "@/features/photos/view";
import { clamp } from "@/lib/numbers";
import { openContextMenu } from "@/ui";
import type { GridLayout } from "./GridLayout";
import type { Viewport } from "./useViewport";

type Step = (position: number) => number;

function resizeTiles(steps: number) {
  const { min, max, step } = TILE_SIZES;
  changeView({ tileSize: clamp(gridView.get().tileSize + steps * step, min, max) });
}

function openMenuAtCursor() {
  const tile = document.querySelector(".tile[data-cursor]");
  if (tile) openContextMenu(tile);
}

/** Lets go of the marked photos first; then, in search results, leaves them for where it was. */
function letGo() {
  if (selection.marked || navigation.get().here.kind !== "search") {
    selection.only(selection.marked ? photos.cursor : undefined);
    return;
  }
  if (navigation.get().behind.length > 0) navigation.back();
  else navigation.go(ALL_PHOTOS);
}

export function useGridKeys(layout: GridLayout, viewport: Viewport) {
  const left: Step = (position) => position - 1;
  const right: Step = (position) => position + 1;
  const up: Step = (position) => layout.neighbour(position, -1);
  const down: Step = (position) => layout.neighbour(position, 1);
  const screens = (direction: number) => (position: number) => {
    const { top, column } = layout.cell(position);
    const rows = Math.max(1, Math.floor(viewport.height / layout.measures.rowHeight));
    return layout.positionAt(top + 1 + direction * rows * layout.measures.rowHeight, column);
  };
  // The first key lands on the first photo in view, wherever it points.
  const after = (step: Step) =>
    photos.cursor === undefined ? layout.positionAt(viewport.top + 1, 0) : step(photos.cursor);
  const move = (step: Step) => () => selection.only(after(step));
  const extend = (step: Step) => () => selection.extendTo(after(step));

  const handlers = {
    "nav.prev": move(left),
    "nav.next": move(right),
    "nav.up": move(up),
    "nav.down": move(down),
    "grid.pageUp": move(screens(-1)),
    "grid.pageDown": move(screens(1)),
    "grid.first": () => selection.only(0),
    "grid.last": () => selection.only(photos.count - 1),
    "grid.extendLeft": extend(left),
    "grid.extendRight": extend(right),
    "grid.extendUp": extend(up),
    "grid.extendDown": extend(down),
    "select.all": () => selection.all(),
    "selection.invert": () => selection.invert(),
    "grid.tilesLarger": () => resizeTiles(1),
    "grid.tilesSmaller": () => resizeTiles(-1),
    "photo.menu": openMenuAtCursor,
    "app.escape": letGo,
  };
  useActions(handlers, { layer: "view" });
}

import { type CSSProperties, useEffect, useLayoutEffect, useMemo, useRef } from "react";
import { photoMenu } from "@/features/editing/photoMenu";
import { CullMark } from "@/features/photos/CullMark";
import type { Snapshot } from "@/features/photos/Snapshot";
import { gridView, selection, usePhotos } from "@/features/photos/view";
import { loadTheRest } from "@/lib/later";
import { range } from "@/lib/numbers";
import { useObserved, useStore } from "@/lib/store";
import { useLatest } from "@/lib/useLatest";
import { useSize } from "@/lib/useSize";
import { useRem } from "@/preferences";
import { ContextMenu } from "@/ui";
import { ActionBar } from "./ActionBar";
import { GridLayout } from "./GridLayout";
import { keepGridSize, lastGridSize } from "./lastSize";
import { gridPointer } from "./pointer";
import { SectionHeading } from "./SectionHeading";
import { Tile, tileId } from "./Tile";
import { Timeline } from "./Timeline";
import { useGridKeys } from "./useGridKeys";
import { useViewport } from "./useViewport";
import "./Grid.css";

/** In rem. */
const SIZES = { margin: 0.75, padding: 0.375, caption: 1.5, heading: 2.75, listRow: 2.75, bar: 4 };
const PICTURE_SHAPE = 0.75;
/** The share of a screen that is drawn beyond either edge. */
const OVERSCAN = 0.5;

function useLayout({ sections, count }: Snapshot, outerWidth: number) {
  const { layout: kind, tileSize } = useStore(gridView);
  const rem = useRem();
  const headed = sections.length > 0;
  const measures = useMemo(() => {
    const width = Math.max(0, outerWidth - 2 * SIZES.margin * rem);
    const columns = kind === "list" ? 1 : Math.max(1, Math.round(width / (tileSize * rem)));
    const cellWidth = Math.floor(width / columns);
    const cardHeight = cellWidth * PICTURE_SHAPE + (SIZES.caption + SIZES.padding) * rem;
    return {
      columns,
      cellWidth,
      rowHeight: Math.round(kind === "list" ? SIZES.listRow * rem : cardHeight),
      headingHeight: headed ? Math.round(SIZES.heading * rem) : 0,
    };
  }, [outerWidth, kind, tileSize, rem, headed]);
  const layout = useMemo(() => {
    const counts = sections.length > 0 ? sections.map((section) => Number(section.count)) : [count];
    return new GridLayout(counts, measures);
  }, [sections, count, measures]);
  const style = {
    "--cell-width": `${measures.cellWidth}px`,
    "--row-height": `${measures.rowHeight}px`,
    "--heading-height": `${measures.headingHeight}px`,
    "--tile-padding": `${SIZES.padding}rem`,
    "--caption-height": `${SIZES.caption}rem`,
    paddingInline: `${SIZES.margin}rem`,
  };
  return { layout, style: style as CSSProperties };
}

/** Names the columns of the list, which line up with those of its rows beside a `gutter` wide bar. */
function ListHeadings({ gutter }: { gutter: number }) {
  const inset = `calc(${SIZES.margin}rem + var(--space-2))`;
  return (
    <div
      className="list-headings"
      style={{ paddingLeft: inset, paddingRight: `calc(${inset} + ${gutter}px)` }}
      aria-hidden
    >
      <CullMark cull="unflagged" decorative />
      <span className="tile-picture" />
      <span className="spacer">Name</span>
      <span className="tile-fact tile-moment">Taken</span>
      <span className="tile-fact roomy-only">Dimensions</span>
      <span className="tile-fact">Size</span>
    </div>
  );
}

/** The mark in the page's timeline of the first frame painted with photos in the grid. */
const GRID_FIRST_PAINTED = "grid-first-painted";
let firstPaintMarked = false;

/** Marks, once in the page's life, the end of the frame that the grid's first photos are drawn in. */
function markFirstPaint() {
  if (firstPaintMarked) return;
  firstPaintMarked = true;
  // A task queued from an animation frame runs once that frame has been painted.
  requestAnimationFrame(() => setTimeout(() => performance.mark(GRID_FIRST_PAINTED)));
}

/** Gives the keyboard to the grid, if it is on screen. */
export const gridElement = () => document.querySelector<HTMLElement>(".grid");
export const focusGrid = () => gridElement()?.focus();

// The width that the element's scroll bar takes, which the bar's coming or going makes it measure anew.
const scrollBarWidth = (element: HTMLElement | null, innerWidth: number) =>
  element && innerWidth > 0 ? Math.max(0, element.offsetWidth - innerWidth) : 0;

/** Draws only the photos in view. */
export function Grid({ snapshot }: { snapshot: Snapshot }) {
  const photos = usePhotos();
  const view = useStore(gridView);
  useObserved(selection, () => selection.marked);
  const scroller = useRef<HTMLDivElement>(null);
  // Drawn at the size it last had, the grid's first frame holds its photos without a second render.
  const { width, height } = useSize(scroller, lastGridSize);
  useEffect(() => keepGridSize({ width, height }), [width, height]);
  const { layout, style } = useLayout(snapshot, width);
  const viewport = useViewport(scroller, layout, {
    height,
    footroom: SIZES.bar * useRem(),
    listing: JSON.stringify(snapshot.query),
  });
  useGridKeys(layout, viewport);

  const { top, shift } = viewport;
  const drawn = layout.between(top - height * OVERSCAN, top + height * (1 + OVERSCAN));
  const { first, last } = width > 0 ? drawn : { first: 0, last: -1 };
  useEffect(() => photos.look([first, last]), [photos, first, last]);
  const photosDrawn = first <= last && snapshot.at(first) !== undefined;
  useEffect(() => {
    if (photosDrawn) loadTheRest();
  }, [photosDrawn]);
  // Before the frame is painted, so that the mark falls at its end rather than a frame later.
  useLayoutEffect(() => {
    if (photosDrawn) markFirstPaint();
  }, [photosDrawn]);

  // Following the photo rather than its position leaves the view alone while an import adds more.
  const { cursor } = photos;
  const followed = width > 0 && (photos.current?.id ?? cursor);
  const reveal = useLatest(() => cursor !== undefined && viewport.reveal(cursor));
  useLayoutEffect(() => {
    if (followed !== false) reveal.current();
  }, [followed, reveal]);

  useEffect(() => {
    if (document.activeElement === document.body) focusGrid();
  }, []);

  const tiles = range(first, last).map((position) => {
    const photo = snapshot.at(position);
    const cell = layout.cell(position);
    return (
      <Tile
        key={photo?.id ?? `unread-${position}`}
        photo={photo}
        position={position}
        count={snapshot.count}
        column={cell.column}
        top={cell.top - shift}
        list={view.layout === "list"}
        selected={!!photo && selection.has(photo.id)}
        cursor={position === cursor}
      />
    );
  });
  const headings = drawn.headings.map((heading) => {
    const section = snapshot.sections[heading.section];
    return (
      section && <SectionHeading key={section.id} section={section} top={heading.top - shift} />
    );
  });

  return (
    <div className="grid-area">
      {view.layout === "list" && <ListHeadings gutter={scrollBarWidth(scroller.current, width)} />}
      <ContextMenu groups={() => photoMenu("context_menu")}>
        <div
          ref={scroller}
          className="grid"
          role="listbox"
          tabIndex={0}
          aria-label="Photos"
          aria-multiselectable
          aria-activedescendant={cursor === undefined ? undefined : tileId(cursor)}
          data-layout={view.layout}
          data-rejects={snapshot.query.cull === null ? view.rejects : "show"}
          data-filenames={view.filenames}
          style={style}
          onScroll={viewport.onScroll}
          {...gridPointer}
        >
          <div className="grid-canvas" style={{ height: viewport.canvasHeight }}>
            {headings}
            {tiles}
          </div>
        </div>
      </ContextMenu>
      {view.decisionBar && <ActionBar />}
      {!snapshot.query.search && (
        <Timeline
          snapshot={snapshot}
          inView={layout.between(top, top + height)}
          onSeek={(position) => viewport.scrollTo(layout.cell(position).top - height / 3)}
        />
      )}
    </div>
  );
}

import { type RefObject, useLayoutEffect, useRef, useState } from "react";
import { clamp } from "@/lib/numbers";
import type { GridLayout, Measures } from "./GridLayout";
import { ScrollMap, type ScrollPosition } from "./ScrollMap";
import { timeScrolling } from "./scrollTimings";

/** The photo that was last at the top of each listing, to come back to. */
const topPhotos = new Map<string, number>();

interface Options {
  /** Of the scrolling element; 0 until it has been measured. */
  height: number;
  /** Kept free below the last row. */
  footroom: number;
  listing: string;
}

export type Viewport = ReturnType<typeof useViewport>;

/** Which stretch of the layout the scrolling element shows. */
export function useViewport(
  scroller: RefObject<HTMLElement | null>,
  layout: GridLayout,
  { height, footroom, listing }: Options,
) {
  const [position, setPosition] = useState<ScrollPosition>({ scrollTop: 0, shift: 0 });
  const map = new ScrollMap(layout.height + footroom, height);
  const top = map.top(position);

  // Several keys or scroll events can come between two renders.
  const latest = useRef(position);
  function moveTo(next: ScrollPosition) {
    const element = scroller.current;
    if (element && element.scrollTop !== next.scrollTop) element.scrollTop = next.scrollTop;
    latest.current = next;
    setPosition(next);
  }
  const scrollTo = (y: number) => moveTo(map.showing(y));

  /** Scrolls as little as shows the photo, and its heading if it is in a first row. */
  function reveal(photo: number) {
    const { rowHeight, headingHeight } = layout.measures;
    const cell = layout.cell(photo);
    const now = map.top(latest.current);
    const highest = cell.top - (cell.row === 0 ? headingHeight : 0);
    const y = clamp(now, Math.min(highest, cell.top + rowHeight + footroom - height), highest);
    if (y !== now) scrollTo(y);
  }

  // When tiles or the window change size, the photo at the top stays there.
  const measured = useRef<Measures>(undefined);
  useLayoutEffect(() => {
    if (height === 0) return;
    const remembered = topPhotos.get(listing);
    if (measured.current === layout.measures)
      topPhotos.set(listing, top && layout.positionAt(top + 1, 0));
    else if (remembered) scrollTo(layout.cell(remembered).top);
    measured.current = layout.measures;
  });

  return {
    top,
    height,
    canvasHeight: map.canvasHeight,
    /** What to take off a height in the layout to get one on the canvas. */
    shift: position.shift,
    scrollTo,
    reveal,
    onScroll() {
      moveTo(map.after(latest.current, scroller.current?.scrollTop ?? 0));
      timeScrolling();
    },
  };
}

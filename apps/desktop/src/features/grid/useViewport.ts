import { type RefObject, useLayoutEffect, useRef, useState } from "react";
import { clamp } from "@/lib/numbers";
import type { GridLayout, Measures } from "./GridLayout";
import { timeScrolling } from "./scrollTimings";

/** Positions lose whole pixels beyond this, so a taller grid is scrolled proportionally. */
const TALLEST = 16_000_000;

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
  const [scrollTop, setScrollTop] = useState(0);
  const fullHeight = layout.height + footroom;
  const canvasHeight = Math.min(fullHeight, TALLEST);
  const stretch = fullHeight > TALLEST ? (fullHeight - height) / (TALLEST - height) : 1;
  const top = clamp(scrollTop * stretch, 0, Math.max(0, fullHeight - height));

  function scrollTo(y: number) {
    if (!scroller.current) return;
    scroller.current.scrollTop = y / stretch;
    setScrollTop(scroller.current.scrollTop);
  }

  /** Scrolls as little as shows the photo, and its heading if it is in a first row. */
  function reveal(position: number) {
    const { rowHeight, headingHeight } = layout.measures;
    const cell = layout.cell(position);
    const now = (scroller.current?.scrollTop ?? 0) * stretch;
    const latest = cell.top - (cell.row === 0 ? headingHeight : 0);
    const y = clamp(now, Math.min(latest, cell.top + rowHeight + footroom - height), latest);
    if (y !== now) scrollTo(y);
  }

  // When tiles or the window change size, the photo at the top stays there.
  const measured = useRef<Measures>(undefined);
  useLayoutEffect(() => {
    if (height === 0) return;
    const position = topPhotos.get(listing);
    if (measured.current === layout.measures)
      topPhotos.set(listing, top && layout.positionAt(top + 1, 0));
    else if (position) scrollTo(layout.cell(position).top);
    measured.current = layout.measures;
  });

  return {
    top,
    height,
    canvasHeight,
    /** What to take off a height in the layout to get one on the canvas. */
    shift: stretch === 1 ? 0 : Math.round(top - scrollTop),
    scrollTo,
    reveal,
    onScroll() {
      setScrollTop(scroller.current?.scrollTop ?? 0);
      timeScrolling();
    },
  };
}

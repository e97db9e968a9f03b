import type { Size } from "@/lib/useSize";

const KEY = "vorlen.grid.size";

interface Kept {
  window: Size;
  grid: Size;
}

const windowSize = (): Size => ({ width: innerWidth, height: innerHeight });
const sameSize = (one: Size, other: Size) =>
  one.width === other.width && one.height === other.height;

/**
 * The grid's size when it was last measured, if the window is the size that it was then, as it is
 * when the window opens again; otherwise none. It is only a likely size, which a measure corrects.
 */
export function lastGridSize(): Size {
  try {
    const kept: Kept = JSON.parse(localStorage.getItem(KEY) ?? "null");
    if (kept && sameSize(kept.window, windowSize())) {
      return { width: Number(kept.grid.width) || 0, height: Number(kept.grid.height) || 0 };
    }
  } catch {
    // Nothing usable was kept.
  }
  return { width: 0, height: 0 };
}

/** Keeps the grid's measured size beside the window's, for the window opened next. */
export function keepGridSize(grid: Size) {
  if (grid.width === 0) return;
  try {
    localStorage.setItem(KEY, JSON.stringify({ window: windowSize(), grid } satisfies Kept));
  } catch {
    // Without room for it, the next window measures its grid before drawing it, as the first did.
  }
}

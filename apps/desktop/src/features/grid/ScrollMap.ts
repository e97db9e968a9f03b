import { clamp } from "@/lib/numbers";

/** Positions lose whole pixels beyond this, so the scrolled canvas is never any taller. */
const TALLEST = 16_000_000;
/** The stretch at either end of the canvas that always shows the very ends of the layout. */
const END_ZONE = 20_000;

/** The canvas at `scrollTop` shows the layout at `scrollTop + shift`. */
export interface ScrollPosition {
  scrollTop: number;
  shift: number;
}

/**
 * Fits a layout of any height onto a canvas that the web view can scroll. Jumps, as with the
 * scrollbar, land in proportion; steps, as with the wheel, move pixel for pixel and redraw nothing.
 */
export class ScrollMap {
  readonly canvasHeight: number;
  readonly #excess: number;
  readonly #lastScrollTop: number;

  constructor(layoutHeight: number, viewHeight: number) {
    this.canvasHeight = Math.min(layoutHeight, TALLEST);
    this.#excess = layoutHeight - this.canvasHeight;
    this.#lastScrollTop = Math.max(0, this.canvasHeight - viewHeight);
  }

  /** The height of the layout that is at the top of the view. */
  top({ scrollTop, shift }: ScrollPosition) {
    return clamp(scrollTop + shift, 0, this.#lastScrollTop + this.#excess);
  }

  showing(top: number): ScrollPosition {
    const shift = this.#shiftAt(top, this.#lastScrollTop + this.#excess);
    return { scrollTop: clamp(top - shift, 0, this.#lastScrollTop), shift };
  }

  /** Where things stand once the canvas has been scrolled. It may have to be scrolled again. */
  after(before: ScrollPosition, scrollTop: number): ScrollPosition {
    const proportional = this.#shiftAt(scrollTop, this.#lastScrollTop);
    if (Math.abs(scrollTop - before.scrollTop) > END_ZONE / 4)
      return { scrollTop, shift: proportional };
    const stepped = { scrollTop, shift: Math.min(before.shift, this.#excess) };
    const nearAnEnd = Math.min(scrollTop, this.#lastScrollTop - scrollTop) < END_ZONE / 2;
    return nearAnEnd && stepped.shift !== proportional ? this.showing(this.top(stepped)) : stepped;
  }

  #shiftAt(position: number, last: number) {
    if (this.#excess === 0) return 0;
    return Math.round(this.#excess * clamp((position - END_ZONE) / (last - 2 * END_ZONE), 0, 1));
  }
}

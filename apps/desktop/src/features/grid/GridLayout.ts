import { clamp, range } from "@/lib/numbers";

export interface Measures {
  columns: number;
  rowHeight: number;
  /** 0 when sections have no heading. */
  headingHeight: number;
}

interface Block {
  first: number;
  count: number;
  /** Where its heading begins. */
  top: number;
}

/** Where every photo and heading lies. It keeps a number per section and nothing per photo. */
export class GridLayout {
  readonly height: number;
  readonly #blocks: Block[] = [];

  /** `counts` has the number of photos in each section, none of them 0. */
  constructor(
    counts: readonly number[],
    readonly measures: Measures,
  ) {
    const { columns, rowHeight, headingHeight } = measures;
    let [first, top] = [0, 0];
    for (const count of counts) {
      this.#blocks.push({ first, count, top });
      first += count;
      top += headingHeight + Math.ceil(count / columns) * rowHeight;
    }
    this.height = top;
  }

  cell(position: number) {
    const { columns, rowHeight, headingHeight } = this.measures;
    const block = this.#block(this.#search("first", position));
    const row = Math.floor((position - block.first) / columns);
    const column = (position - block.first) % columns;
    return { row, column, top: block.top + headingHeight + row * rowHeight };
  }

  /** The photo in `column` of the row at height `y`, or the nearest in that row. */
  positionAt(y: number, column: number) {
    const { columns, rowHeight, headingHeight } = this.measures;
    const { first, count, top } = this.#block(this.#search("top", y));
    const lastRow = Math.ceil(count / columns) - 1;
    const row = clamp(Math.floor((y - top - headingHeight) / rowHeight), 0, lastRow);
    return first + Math.min(count - 1, row * columns + column);
  }

  /** The photo one row above or below, across headings. It stays put at either end. */
  neighbour(position: number, direction: -1 | 1) {
    const { rowHeight, headingHeight } = this.measures;
    const { row, column, top } = this.cell(position);
    const above = top - rowHeight / 2 - (row === 0 ? headingHeight : 0);
    const y = direction > 0 ? top + rowHeight + 1 : above;
    return y < 0 || y > this.height ? position : this.positionAt(y, column);
  }

  /** The photos and the headings that lie between two heights. */
  between(top: number, bottom: number) {
    if (this.#blocks.length === 0) return { first: 0, last: -1, headings: [] };
    const sections = range(this.#search("top", top), this.#search("top", bottom));
    return {
      first: this.positionAt(top, 0),
      last: this.positionAt(bottom, this.measures.columns - 1),
      headings: sections.map((section) => ({ section, top: this.#block(section).top })),
    };
  }

  #block(index: number) {
    return this.#blocks[index] ?? { first: 0, count: 1, top: 0 };
  }

  /** The last block that begins at or before `value`. */
  #search(key: "first" | "top", value: number) {
    let [low, high] = [0, this.#blocks.length - 1];
    while (low < high) {
      const middle = Math.ceil((low + high) / 2);
      if (this.#block(middle)[key] <= value) low = middle;
      else high = middle - 1;
    }
    return low;
  }
}

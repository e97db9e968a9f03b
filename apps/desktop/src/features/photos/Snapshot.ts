import { searchOrder } from "@/features/search/searchOrder";
import type { GridSectionDto, GridSnapshotDto } from "@/ipc";
import { range } from "@/lib/numbers";
import { gridOrder, IDS_A_PAGE, type ListQuery, type Order } from "./order";
import { type Photo, readPhotos } from "./photo";

const ROWS_A_PAGE = 100;
const MOST_PAGES = 40;

/** Positions from the first to the last, both included. */
export type Span = readonly [first: number, last: number];

/**
 * One prepared order of photos. Its rows and ids are read when they are asked for. Photos can be
 * taken out of view before the catalog has heard of the change that takes them out: positions are
 * then those of the photos still shown.
 */
export class Snapshot {
  readonly info: GridSnapshotDto;
  readonly count: number;
  sections: readonly GridSectionDto[] = [];
  readonly #pages: Map<number, Photo[]>;
  readonly #requests: Map<number, Promise<void>>;
  /** The snapshot as the catalog prepared it, which this one shows part of. */
  readonly #whole: Snapshot;
  /** Positions in the whole order of the photos taken out of view, in ascending order. */
  readonly #hidden: readonly number[];
  readonly #hiddenIds: ReadonlySet<string>;

  private constructor(
    readonly query: ListQuery,
    private readonly order: Order,
    whole?: Snapshot,
    hidden: readonly number[] = [],
  ) {
    this.info = order.info;
    this.count = Number(order.info.count) - hidden.length;
    this.#whole = whole ?? this;
    this.#pages = whole ? whole.#pages : new Map();
    this.#requests = whole ? whole.#requests : new Map();
    this.#hidden = hidden;
    this.#hiddenIds = new Set(hidden.flatMap((at) => this.#pageRow(at)?.id ?? []));
    if (whole) this.sections = shrink(whole.sections, hidden);
  }

  /** Reads the rows of `span` meanwhile, if it is given. */
  static async prepare(query: ListQuery, previous?: Snapshot, span?: Span) {
    const order = await (query.search ? searchOrder(query, query.search) : gridOrder(query));
    const snapshot = new Snapshot(query, order);
    // A rebuilt index has a new token, and may have renamed sections even in the same order.
    const unchanged = previous?.info.token === snapshot.info.token;
    const [sections] = await Promise.all([
      unchanged ? previous.sections : order.sections(),
      span && snapshot.read(span),
    ]);
    snapshot.sections = sections;
    return snapshot;
  }

  /** The photos taken out of view. */
  get hidden(): ReadonlySet<string> {
    return this.#hiddenIds;
  }

  /** Whether every position means the same photo in both. */
  sameOrder(other: Snapshot) {
    return (
      this.info.order_key === other.info.order_key &&
      this.count === other.count &&
      this.#hidden.join() === other.#hidden.join()
    );
  }

  /**
   * This order without the photos among `ids` whose rows have been read, which keep their rows.
   * Answers this snapshot itself when none of them is in view.
   */
  without(ids: Iterable<string>) {
    const wanted = new Set(ids);
    const hidden = new Set(this.#hidden);
    for (const [page, photos] of this.#pages) {
      for (const [index, photo] of photos.entries())
        if (wanted.has(photo.id)) hidden.add(page * ROWS_A_PAGE + index);
    }
    if (hidden.size === this.#hidden.length) return this;
    const sorted = [...hidden].sort((a, b) => a - b);
    return new Snapshot(this.query, this.order, this.#whole, sorted);
  }

  /**
   * Where the photos at `positions` of `other` are in this snapshot, when both show parts of one
   * order; those that this one no longer shows are left out. Answers nothing for another order.
   */
  carry(positions: readonly number[], other: Snapshot) {
    if (other.#whole !== this.#whole) return undefined;
    return positions.flatMap((position) => this.#shownAt(other.#wholeAt(position)) ?? []);
  }

  /**
   * Where the photo at `position` of `other` is in this snapshot, or the first after it that is
   * still shown, when both show parts of one order.
   */
  follow(position: number, other: Snapshot) {
    if (other.#whole !== this.#whole) return undefined;
    return Math.min(this.count - 1, this.#shownBefore(other.#wholeAt(position)));
  }

  /** The photo at a position, if its row has been read. */
  at(position: number) {
    return this.#pageRow(this.#wholeAt(position));
  }

  /** The position of a photo, named by either of its files, among the rows that have been read. */
  find(id: string) {
    for (const [page, photos] of this.#pages) {
      const index = photos.findIndex(
        (photo) => photo.id === id || photo.source_id === id || photo.pair_id === id,
      );
      if (index >= 0) return this.#shownAt(page * ROWS_A_PAGE + index);
    }
  }

  /** Every row that has been read, those of photos taken out of view too. */
  *rows() {
    for (const page of this.#pages.values()) yield* page;
  }

  /** Whether the row of a position has been read and came back without its photo. */
  lacks(position: number) {
    const whole = this.#wholeAt(position);
    const page = this.#pages.get(Math.floor(whole / ROWS_A_PAGE));
    return page !== undefined && page[whole % ROWS_A_PAGE] === undefined;
  }

  has(span: Span) {
    return this.#pagesOf(this.#wholeSpan(span)).every((page) => this.#pages.has(page));
  }

  async read(span: Span) {
    await Promise.all(this.#pagesOf(this.#wholeSpan(span)).map((page) => this.#readPage(page)));
  }

  /** Forgets the rows that were read first, except for those in `spans`. */
  trim(spans: Span[]) {
    const kept = spans.flatMap((span) => this.#pagesOf(this.#wholeSpan(span)));
    for (const page of this.#pages.keys()) {
      if (this.#pages.size <= MOST_PAGES) return;
      if (kept.includes(page)) continue;
      this.#pages.delete(page);
      this.#requests.delete(page);
    }
  }

  async ids([first, last]: Span) {
    if (this.has([first, last])) return range(first, last).flatMap((at) => this.at(at)?.id ?? []);
    const [from, to] = this.#wholeSpan([first, last]);
    const ids: string[] = [];
    for (let offset = from; offset <= to; offset += IDS_A_PAGE) {
      ids.push(...(await this.order.ids(offset, Math.min(IDS_A_PAGE, to - offset + 1))));
    }
    return ids.filter((id) => !this.#hiddenIds.has(id));
  }

  /** Every photo in view, also those past `count` while the order is still being counted. */
  async allIds() {
    if (!this.order.counting) return this.count > 0 ? this.ids([0, this.count - 1]) : [];
    const ids = await this.order.ids(0, Number.POSITIVE_INFINITY);
    return ids.filter((id) => !this.#hiddenIds.has(id));
  }

  /** Where a photo is, or else the nearest photo to where it was. */
  async resolve(id: string, oldPosition?: number) {
    const old = oldPosition === undefined ? undefined : this.#wholeAt(oldPosition);
    const position = await this.order.resolve(id, old);
    if (position === undefined || this.count === 0) return undefined;
    return Math.min(this.count - 1, this.#shownBefore(position));
  }

  /** The position in the whole order of the photo shown at `position`. */
  #wholeAt(position: number) {
    let whole = position;
    for (const hidden of this.#hidden) {
      if (hidden > whole) break;
      whole++;
    }
    return whole;
  }

  /** How many photos are shown before a position of the whole order. */
  #shownBefore(whole: number) {
    return whole - this.#hidden.filter((hidden) => hidden < whole).length;
  }

  /** Where a photo of the whole order is shown, unless it has been taken out of view. */
  #shownAt(whole: number) {
    return this.#hidden.includes(whole) ? undefined : this.#shownBefore(whole);
  }

  #wholeSpan([first, last]: Span): Span {
    return [this.#wholeAt(Math.max(0, first)), this.#wholeAt(Math.max(0, last))];
  }

  #pageRow(whole: number) {
    return this.#pages.get(Math.floor(whole / ROWS_A_PAGE))?.[whole % ROWS_A_PAGE];
  }

  #pagesOf([first, last]: Span) {
    const page = (position: number) => Math.floor(position / ROWS_A_PAGE);
    const wholeCount = Number(this.info.count);
    return range(page(Math.max(0, first)), page(Math.min(wholeCount - 1, last)));
  }

  #readPage(page: number) {
    const reading =
      this.#requests.get(page) ??
      readPhotos(() => this.order.rows(page * ROWS_A_PAGE, ROWS_A_PAGE)).then((photos) => {
        this.#pages.set(page, photos);
      });
    this.#requests.set(page, reading);
    return reading;
  }
}

/** The sections of the whole order, without the photos at `hidden` and without any left empty. */
function shrink(sections: readonly GridSectionDto[], hidden: readonly number[]) {
  return sections.flatMap((section) => {
    const first = Number(section.first);
    const end = first + Number(section.count);
    const before = hidden.filter((at) => at < first).length;
    const inside = hidden.filter((at) => at >= first && at < end).length;
    if (inside === Number(section.count)) return [];
    return [{ ...section, first: `${first - before}`, count: `${end - first - inside}` }];
  });
}

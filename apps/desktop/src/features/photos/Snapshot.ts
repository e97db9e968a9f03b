import { searchOrder } from "@/features/search/searchOrder";
import type { GridSectionDto, GridSnapshotDto } from "@/ipc";
import { range } from "@/lib/numbers";
import { gridOrder, IDS_A_PAGE, type ListQuery, type Order } from "./order";
import { type Photo, readPhotos } from "./photo";

const ROWS_A_PAGE = 100;
const MOST_PAGES = 40;

/** Positions from the first to the last, both included. */
export type Span = readonly [first: number, last: number];

/** One prepared order of photos. Its rows and ids are read when they are asked for. */
export class Snapshot {
  readonly info: GridSnapshotDto;
  readonly count: number;
  sections: readonly GridSectionDto[] = [];
  readonly #pages = new Map<number, Photo[]>();
  readonly #requests = new Map<number, Promise<void>>();

  private constructor(
    readonly query: ListQuery,
    private readonly order: Order,
  ) {
    this.info = order.info;
    this.count = Number(order.info.count);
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

  /** Whether every position means the same photo in both. */
  sameOrder(other: Snapshot) {
    return this.info.order_key === other.info.order_key && this.count === other.count;
  }

  /** The photo at a position, if its row has been read. */
  at(position: number) {
    return this.#pages.get(Math.floor(position / ROWS_A_PAGE))?.[position % ROWS_A_PAGE];
  }

  /** The position of a photo, named by either of its files, among the rows that have been read. */
  find(id: string) {
    for (const [page, photos] of this.#pages) {
      const index = photos.findIndex(
        (photo) => photo.id === id || photo.source_id === id || photo.pair_id === id,
      );
      if (index >= 0) return page * ROWS_A_PAGE + index;
    }
  }

  /** Every row that has been read. */
  *rows() {
    for (const page of this.#pages.values()) yield* page;
  }

  has(span: Span) {
    return this.#pagesOf(span).every((page) => this.#pages.has(page));
  }

  async read(span: Span) {
    await Promise.all(this.#pagesOf(span).map((page) => this.#readPage(page)));
  }

  /** Forgets the rows that were read first, except for those in `spans`. */
  trim(spans: Span[]) {
    const kept = spans.flatMap((span) => this.#pagesOf(span));
    for (const page of this.#pages.keys()) {
      if (this.#pages.size <= MOST_PAGES) return;
      if (kept.includes(page)) continue;
      this.#pages.delete(page);
      this.#requests.delete(page);
    }
  }

  async ids([first, last]: Span) {
    if (this.has([first, last])) return range(first, last).flatMap((at) => this.at(at)?.id ?? []);
    const ids: string[] = [];
    for (let offset = first; offset <= last; offset += IDS_A_PAGE) {
      ids.push(...(await this.order.ids(offset, Math.min(IDS_A_PAGE, last - offset + 1))));
    }
    return ids;
  }

  /** Where a photo is, or else the nearest photo to where it was. */
  resolve(id: string, oldPosition?: number) {
    return this.order.resolve(id, oldPosition);
  }

  #pagesOf([first, last]: Span) {
    const page = (position: number) => Math.floor(position / ROWS_A_PAGE);
    return range(page(Math.max(0, first)), page(Math.min(this.count - 1, last)));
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

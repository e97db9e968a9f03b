import { Observable } from "@/lib/store";
import type { PhotoList } from "./PhotoList";
import type { Snapshot } from "./Snapshot";

/** The photos that an action applies to: the one under the cursor, unless others were marked. */
export class Selection extends Observable {
  /** Absent while the selection is simply the photo under the cursor. */
  marked: ReadonlySet<string> | undefined;

  #anchor: number | undefined;
  #seen: Snapshot | undefined;
  #loading: Promise<unknown> | undefined;

  constructor(
    private readonly list: PhotoList,
    private readonly onFailure: (error: unknown) => void,
  ) {
    super();
    list.subscribe(() => this.#followList());
  }

  get size() {
    return this.marked?.size ?? (this.list.cursor === undefined ? 0 : 1);
  }

  has(id: string) {
    return this.marked?.has(id) ?? this.list.current?.id === id;
  }

  get ids() {
    const { current } = this.list;
    return [...(this.marked ?? (current ? [current.id] : []))];
  }

  /**
   * Acts on the selection: at once, or as soon as a range that is being read is complete. When
   * nothing is selected, `otherwise` runs in its place.
   */
  use(action: (ids: string[]) => unknown, otherwise?: () => unknown) {
    if (this.#loading) void this.#loading.then(() => this.use(action, otherwise));
    else if (this.ids.length > 0) action(this.ids);
    else otherwise?.();
  }

  /** Selects one photo, or none. */
  only(position: number | undefined) {
    this.#mark(undefined);
    this.list.moveTo(position);
  }

  toggle(position: number) {
    const id = this.list.at(position)?.id;
    if (!id) return;
    const marked = new Set(this.ids);
    if (!marked.delete(id)) marked.add(id);
    this.#mark(marked);
    this.list.moveTo(position);
  }

  /** Selects from where the range began to `position`. */
  extendTo(position: number) {
    const anchor = this.#anchor ?? this.list.cursor ?? position;
    this.#anchor = anchor;
    this.list.moveTo(position);
    const ends = [anchor, this.list.cursor ?? anchor];
    this.#markFrom((snapshot) => snapshot.ids([Math.min(...ends), Math.max(...ends)]));
  }

  all() {
    this.#markFrom((snapshot) => snapshot.allIds());
  }

  invert() {
    const before = new Set(this.ids);
    this.#markFrom(async (snapshot) => (await snapshot.allIds()).filter((id) => !before.has(id)));
  }

  /**
   * A view that grew may have lost photos as well, as one that an import feeds while marked photos
   * are decided away from it; only those still in it stay marked, and actions wait to know which.
   */
  #keepMarksInView(marked: ReadonlySet<string>) {
    this.#anchor = undefined;
    this.#markFrom(async (snapshot) => {
      const inView = (await snapshot.allIds()).filter((id) => marked.has(id));
      return inView.length > 0 ? inView : undefined;
    });
  }

  #markFrom(read: (snapshot: Snapshot) => Promise<string[] | undefined>) {
    const loading: Promise<unknown> = this.list.ask(read).then(
      (ids) => this.#loading === loading && this.#mark(ids && new Set(ids), this.#anchor),
      (error) => {
        this.#mark(new Set());
        this.onFailure(error);
      },
    );
    this.#loading = loading;
  }

  #mark(marked: ReadonlySet<string> | undefined, anchor?: number) {
    this.marked = marked;
    this.#anchor = anchor;
    this.#loading = undefined;
    this.notify();
  }

  // An action must never reach a photo that is no longer in view, so marks go when photos do.
  #followList() {
    const [before, now] = [this.#seen, this.list.snapshot];
    this.#seen = now;
    if (before && before !== now && !now?.sameOrder(before)) {
      const grew = now?.query === before.query && now.count > before.count;
      if (grew && this.marked) this.#keepMarksInView(this.marked);
      else if (grew) this.#anchor = undefined;
      else this.#mark(undefined);
    }
    this.notify();
  }
}

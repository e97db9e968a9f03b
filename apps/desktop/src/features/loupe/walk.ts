import type { Snapshot } from "@/features/photos/Snapshot";
import { photos, selection } from "@/features/photos/view";
import { Observable } from "@/lib/store";
import { toastFailure } from "@/ui";

/** The photos that the loupe steps through: the whole list, or only those of a narrower pass. */
class Walk extends Observable {
  #ids: ReadonlySet<string> | undefined;
  #positions: readonly number[] | undefined;
  #mapped: Snapshot | undefined;

  constructor() {
    super();
    photos.subscribe(() => {
      const reordered = this.#mapped && !photos.snapshot?.sameOrder(this.#mapped);
      if (reordered && !this.#carry())
        this.#map().catch(toastFailure("The pass could not be updated"));
      this.notify();
    });
  }

  get length() {
    return this.#positions?.length ?? photos.count;
  }

  /** The step that the cursor is on, or the last one before it. */
  get step() {
    const cursor = photos.cursor ?? 0;
    return this.#positions ? this.#positions.findLastIndex((at) => at <= cursor) : cursor;
  }

  positionOf(step: number) {
    if (step < 0 || step >= this.length) return undefined;
    return this.#positions?.[step] ?? step;
  }

  photoAt(step: number) {
    const position = this.positionOf(step);
    return position === undefined ? undefined : photos.at(position);
  }

  goTo(step: number) {
    const position = this.positionOf(Math.max(0, Math.min(this.length - 1, step)));
    if (position !== undefined) selection.only(position);
  }

  /** Of these photos, the one that the walk comes to first; nothing when none is in the list. */
  async firstOf(ids: readonly string[]) {
    const wanted = new Set(ids);
    const all = await photos.ask((snapshot) => snapshot.ids([0, snapshot.count - 1]));
    return all?.find((id) => wanted.has(id));
  }

  /** Keeps to these photos from now on; without any, takes in all again. */
  restrict(ids?: readonly string[]) {
    this.#ids = ids && new Set(ids);
    return this.#map();
  }

  /** Follows photos that left the list at once, before the catalog knows; answers whether it could. */
  #carry() {
    const [now, before] = [photos.snapshot, this.#mapped];
    const carried = now && before && this.#positions && now.carry(this.#positions, before);
    if (!carried) return false;
    this.#mapped = now;
    this.#positions = carried;
    return true;
  }

  async #map() {
    const wanted = this.#ids;
    this.#mapped = wanted && photos.snapshot;
    const all = wanted && (await photos.ask((snapshot) => snapshot.ids([0, snapshot.count - 1])));
    if (wanted !== this.#ids) return;
    this.#positions = all?.flatMap((id, position) => (wanted?.has(id) ? position : []));
    this.notify();
  }
}

export const walk = new Walk();

import { errorCode } from "@/ipc";
import { clamp } from "@/lib/numbers";
import { Observable } from "@/lib/store";
import { gridOrder, type ListQuery } from "./order";
import type { Photo } from "./photo";
import { Snapshot, type Span } from "./Snapshot";

/**
 * Rows kept ready on either side of the cursor, so that a key press never waits for one. More lie
 * ahead, where culling goes: a decision that takes a photo out of view ends the catalog's
 * snapshot, so that the rows after it come only with the next one, however slow that is.
 */
const AROUND_CURSOR = 50;
const AHEAD_OF_CURSOR = 150;
const MOST_ATTEMPTS = 5;
/**
 * Searches overtaken in a row before the list gives up. Culling fast beside a slow search
 * overtakes a few; one that is never anything else would otherwise be asked for without end.
 */
const MOST_OVERTAKEN = 40;

const around = (position: number): Span => [position - AROUND_CURSOR, position + AHEAD_OF_CURSOR];
/** Every decision overtakes a search, which is no failure unless nothing else ever happens. */
const overtaken = (error: unknown) => errorCode(error) === "search_stale";
const expired = (error: unknown) =>
  overtaken(error) || errorCode(error) === "grid_snapshot_expired";

/** Whether a photo that has been read still belongs in a list, as far as the page knows. */
export type Fits = (photo: Photo, query: ListQuery) => boolean;

/**
 * Runs the reads of a new snapshot where no decision can land meanwhile. Every decision that takes
 * a photo out of view replaces the catalog's snapshot, so a refresh whose reads a decision could
 * come between is refused over and over while the user culls fast on a busy machine.
 */
export type Between = <T>(reads: () => Promise<T>) => Promise<T>;

/**
 * The photos that the grid and the loupe both show, and the cursor among them. A new snapshot
 * replaces the old one only once the rows on screen have been read from it, so nothing flickers,
 * and the cursor stays on its photo. A photo that no longer fits leaves at once, without waiting
 * for the catalog.
 */
export class PhotoList extends Observable {
  /** Absent until the first snapshot of a scope is there. */
  snapshot: Snapshot | undefined;
  cursor: number | undefined;
  error: unknown;
  /** Goes up with every change. */
  version = 0;

  #query: ListQuery | undefined;
  #viewport: Span = [0, AROUND_CURSOR];
  /** A photo that the cursor should go to with the next snapshot. */
  #sought: string | undefined;
  #stale = false;
  #refreshing: Promise<void> | undefined;
  /** The snapshot that is being read to replace this one. */
  #next: Snapshot | undefined;

  constructor(
    private readonly fits: Fits = () => true,
    private readonly between: Between = (reads) => reads(),
  ) {
    super();
  }

  get count() {
    return this.snapshot?.count ?? 0;
  }

  /** The photo under the cursor. */
  get current() {
    return this.cursor === undefined ? undefined : this.at(this.cursor);
  }

  at(position: number) {
    return this.snapshot?.at(position);
  }

  /** The cursor is on a row that is still being read, whose photo will then be shown there. */
  get awaitsCurrent() {
    return this.cursor !== undefined && !this.current && !this.error && !this.lacksCurrent;
  }

  /**
   * The catalog answered the row under the cursor without a photo, as when the order changed
   * under the snapshot: waiting longer would wait for ever.
   */
  get lacksCurrent() {
    return this.cursor !== undefined && !!this.snapshot?.lacks(this.cursor);
  }

  /**
   * Settles once the photo under the cursor has been read, or there is none to wait for, or its row
   * came back without it.
   */
  currentRead() {
    return new Promise<void>((settle) => {
      if (!this.awaitsCurrent) return settle();
      const stop = this.subscribe(() => {
        if (this.awaitsCurrent) return;
        stop();
        settle();
      });
    });
  }

  /** Every row that is shown, or is about to be. */
  *rowsInUse() {
    if (this.snapshot) yield* this.snapshot.rows();
    if (this.#next) yield* this.#next.rows();
  }

  show(query: ListQuery) {
    if (JSON.stringify(query) === JSON.stringify(this.#query)) return this.#refreshing;
    if (
      query.shoot_uid !== this.#query?.shoot_uid ||
      query.search?.text !== this.#query?.search?.text
    ) {
      this.snapshot = this.cursor = this.error = this.#sought = undefined;
      this.#viewport = [0, AROUND_CURSOR];
      this.notify();
    }
    this.#query = query;
    return this.refresh();
  }

  /** Reads the catalog again. Never rejects; a failure is kept in `error`. */
  refresh = () => {
    this.#stale = true;
    this.#refreshing ??= this.#refreshUntilFresh();
    return this.#refreshing;
  };

  /** Reads the catalog again and puts the cursor on a photo, or as near to it as the filter allows. */
  seek(id: string) {
    this.#sought = id;
    return this.refresh();
  }

  moveTo(position: number | undefined) {
    const possible = position !== undefined && this.count > 0;
    this.cursor = possible ? clamp(position, 0, this.count - 1) : undefined;
    this.#sought = undefined;
    if (this.cursor !== undefined) void this.#read(around(this.cursor));
    this.notify();
  }

  /**
   * Takes out of view the photos that no longer fit, such as a reject while rejects are hidden.
   * When the photo under the cursor goes, the cursor stays where it was, on the one that followed.
   */
  leaveUnfitting() {
    const { snapshot, cursor } = this;
    if (!snapshot) return;
    // A decision that was given up leaves its photo as it was, which the catalog then shows.
    if ([...snapshot.rows()].some((photo) => snapshot.hidden.has(photo.id) && this.#fits(photo)))
      void this.refresh();
    const shown = this.#withoutUnfitting(snapshot);
    if (shown === snapshot) return;
    this.snapshot = shown;
    const kept = cursor === undefined ? undefined : shown.follow(cursor, snapshot);
    this.cursor = shown.count === 0 ? undefined : kept;
    if (this.cursor !== undefined) void this.#read(around(this.cursor));
    this.notify();
  }

  /** Says which rows are on screen. */
  look(span: Span) {
    this.#viewport = span;
    void this.#read(span);
  }

  /** Asks the snapshot something, and asks its successor if it has expired meanwhile. */
  async ask<T>(question: (snapshot: Snapshot) => Promise<T>) {
    for (let attempt = 1; this.snapshot; attempt++) {
      try {
        return await question(this.snapshot);
      } catch (error) {
        if (!expired(error) || attempt === MOST_ATTEMPTS) throw error;
        await this.refresh();
      }
    }
  }

  protected override notify() {
    this.version++;
    super.notify();
  }

  async #read(span: Span) {
    const { snapshot } = this;
    if (!snapshot || snapshot.has(span)) return;
    try {
      await snapshot.read(span);
      snapshot.trim([this.#viewport, around(this.cursor ?? 0)]);
      // The rows may be older than a decision that took their photo out.
      if (snapshot === this.snapshot) this.leaveUnfitting();
    } catch (error) {
      if (snapshot !== this.snapshot) return;
      if (expired(error)) return this.refresh();
      this.error = error;
    }
    this.notify();
  }

  async #refreshUntilFresh() {
    for (let failures = 0, overtakenInARow = 0; this.#stale; ) {
      this.#stale = false;
      try {
        await this.#replaceSnapshot();
        failures = 0;
        overtakenInARow = 0;
      } catch (error) {
        const again = overtaken(error)
          ? ++overtakenInARow < MOST_OVERTAKEN
          : expired(error) && ++failures < MOST_ATTEMPTS;
        if (again) this.#stale = true;
        else if (!this.#stale) this.#fail(error);
      }
    }
    this.#refreshing = undefined;
  }

  #fail(error: unknown) {
    this.error = error;
    this.notify();
  }

  async #replaceSnapshot() {
    const query = this.#query;
    if (!query) return;
    // A search is overtaken and asked again rather than waited for, since it may take long. A
    // library changed beside the decisions is laid out before they wait, so that they wait only
    // for a layout that the catalog can reuse, and for the rows.
    if (query.search) return this.#prepareAndInstall(query);
    await gridOrder(query);
    await this.between(() => this.#prepareAndInstall(query));
  }

  async #prepareAndInstall(query: ListQuery) {
    const next = await Snapshot.prepare(query, this.snapshot, this.#viewport);
    this.#next = next;
    try {
      await this.#install(query, next);
    } finally {
      if (this.#next === next) this.#next = undefined;
    }
  }

  async #install(query: ListQuery, whole: Snapshot) {
    await whole.read(this.#viewport);
    // The user goes on typing while we read, so look again until the cursor has held still.
    let next = whole;
    let cursor: number | undefined;
    let from: { cursor: number | undefined; sought: string | undefined };
    do {
      from = { cursor: this.cursor, sought: this.#sought };
      // A row read before the latest decisions landed may still show a photo that they took out.
      next = this.#withoutUnfitting(whole);
      cursor = await this.#cursorIn(next);
      if (cursor !== undefined) await next.read(around(cursor));
    } while (from.cursor !== this.cursor || from.sought !== this.#sought);
    if (query !== this.#query) return;

    const shown = this.#withoutUnfitting(whole);
    if (cursor !== undefined && shown !== next) cursor = shown.follow(cursor, next);
    this.snapshot = shown;
    this.error = undefined;
    this.moveTo(cursor);
    void this.#read(this.#viewport);
  }

  #fits(photo: Photo) {
    return !this.#query || this.fits(photo, this.#query);
  }

  // By the filter that the user chose last, which a snapshot still being read for it is not of:
  // a key that decides a photo away from it takes the photo out at once all the same.
  #withoutUnfitting(snapshot: Snapshot) {
    const query = this.#query ?? snapshot.query;
    const unfitting = [...snapshot.rows()].filter((photo) => !this.fits(photo, query));
    return snapshot.without(unfitting.map((photo) => photo.id));
  }

  async #cursorIn(next: Snapshot) {
    const id = this.#sought ?? this.current?.id;
    if (!this.#sought && this.snapshot?.sameOrder(next)) return this.cursor;
    if (!id) return this.#unreadCursorIn(next);
    return next.find(id) ?? (await next.resolve(id, this.cursor));
  }

  /**
   * A cursor on a row not yet read keeps its distance from the nearest photo read before it. The
   * positions themselves may differ, by decided photos that are still to be written and that one
   * of the snapshots has not read.
   */
  async #unreadCursorIn(next: Snapshot) {
    const { snapshot, cursor } = this;
    if (!snapshot || cursor === undefined) return cursor;
    for (let at = cursor - 1; at >= Math.max(0, cursor - AHEAD_OF_CURSOR - AROUND_CURSOR); at--) {
      const anchor = snapshot.at(at);
      if (!anchor) continue;
      const there = next.find(anchor.id) ?? (await next.resolve(anchor.id, at));
      return there === undefined ? cursor : there + cursor - at;
    }
    return cursor;
  }
}

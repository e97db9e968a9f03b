import { type CullDto, errorCode, invoke, LIBRARY_CHANGED, type SetCullResult } from "@/ipc";
import { chunks } from "@/lib/numbers";
import { Observable } from "@/lib/store";
import { Span } from "@/reporting";
import { CULLS, earliestReadUnderWay, nextMoment, type Photo } from "./photo";

export const MOST_IDS_A_CALL = 1000;

/**
 * Failures that no retry can mend, because a photo has left the library or the shoot. The catalog
 * refuses a whole set for one such photo, and names none.
 */
export const GONE = ["not_found", "image_not_in_shoot"];
const HOPELESS = [...GONE, "invalid_id"];

interface Decision {
  /** Those still to be written. */
  ids: readonly string[];
  cull: CullDto;
  shootId: string | null;
  /** How many of its photos have had it written. */
  written: number;
  /** Shared by the parts of a decision that takes several calls. */
  operations: string[];
  saving: Span;
  /** When it reached the catalog. */
  landedAt?: number;
}

interface Task {
  run(): Promise<void>;
  cancel(reason: unknown): void;
}

const isDecision = (entry: Decision | Task) => "ids" in entry;

type RowRead = Pick<Photo, "id" | "readAt"> & Partial<Pick<Photo, "filename">>;

interface Listener {
  /** The user made a decision, which is now on its way in calls that share `operations`. */
  decided?(ids: readonly string[], cull: CullDto, operations: string[]): void;
  landed(result: SetCullResult, operations: string[]): void;
  /** A decision was taken back for good. */
  refused(error: unknown): void;
  /**
   * The photos of `ids` had left the library or the shoot, so their decisions were taken back; those
   * on the `written` other photos of the same set were. `names` has the file names at hand.
   */
  gone?(ids: string[], names: string[], written: number): void;
  /** Another library opened before `count` decisions were written; they never will be. */
  leftBehind?(count: number): void;
  /** The user gave up decisions that were shown and never written. */
  discarded?(): void;
}

/**
 * Shows decisions at once and writes them in the order they were made. When a write fails, it and
 * all behind it stay on screen and in the queue until they are retried or discarded.
 */
export class DecisionWriter extends Observable {
  /** Why writing has stopped, if it has. */
  failure: unknown;
  /** Grows with every change. */
  version = 0;
  /** How many writes have changed the catalog. */
  changesWritten = 0;

  #queue: (Decision | Task)[] = [];
  #writing: Promise<void> | undefined;
  readonly #pending = new Map<string, Decision>();
  readonly #landed = new Map<string, Decision>();
  /** Work under way beside the queue. */
  readonly #beside = new Set<Promise<unknown>>();
  #rowsInUse: (() => Iterable<RowRead>) | undefined;
  #keptLanded = 0;

  constructor(private readonly listener: Listener) {
    super();
  }

  protected override notify() {
    this.version++;
    super.notify();
  }

  /** The photo's decision as the user knows it, even where its row is older than that. */
  cullOf(photo: Pick<Photo, "id" | "cull" | "readAt">): CullDto {
    const landed = this.#landed.get(photo.id);
    const newer = (landed?.landedAt ?? 0) > photo.readAt ? landed : undefined;
    return (this.#pending.get(photo.id) ?? newer)?.cull ?? CULLS[photo.cull] ?? "unflagged";
  }

  /**
   * Names the rows that can still be shown. From then on a decision that has landed is kept only
   * while such a row, or one that is being read, is older than it.
   */
  keepLandedFor(rowsInUse: () => Iterable<RowRead>) {
    this.#rowsInUse = rowsInUse;
  }

  decide(ids: readonly string[], cull: CullDto, shootId: string | null) {
    const operations: string[] = [];
    for (const part of chunks(ids, MOST_IDS_A_CALL)) {
      const saving = new Span("cull_decision").begin();
      const decision = { ids: part, written: 0, cull, shootId, operations, saving };
      this.#queue.push(decision);
      for (const id of part) this.#pending.set(id, decision);
    }
    this.notify();
    this.listener.decided?.(ids, cull, operations);
    void this.flush();
  }

  /**
   * Runs `task` after every decision so far and before any later one; fails if they do. With
   * `afterBeside`, it also waits for the work that runs beside the queue when its turn comes, and
   * so does everything queued behind it.
   */
  inTurn<T>(task: () => Promise<T>, { afterBeside = false } = {}) {
    const run = afterBeside
      ? async () => {
          await Promise.allSettled([...this.#beside]);
          return task();
        }
      : task;
    return new Promise<T>((resolve, cancel) => {
      this.#queue.push({ run: () => run().then(resolve, cancel), cancel });
      void this.flush();
    });
  }

  /**
   * Runs `reads` that a decision landing meanwhile would refuse once the write under way, if any,
   * has landed, and before any decision that is still to be sent; the page shows those over older
   * rows. At once while writing has stopped or other work is queued, which they need not wait for.
   */
  between<T>(reads: () => Promise<T>) {
    if (this.failure !== undefined || !this.#queue.every(isDecision)) return reads();
    return new Promise<T>((resolve, reject) => {
      let began = false;
      const run = () => {
        began = true;
        return reads().then(resolve, reject);
      };
      // A write that fails before their turn leaves them to run at once.
      const cancel = (error: unknown) => (began ? reject(error) : void run());
      this.#queue.splice(Math.min(1, this.#queue.length), 0, { run, cancel });
      void this.flush();
    });
  }

  /**
   * Begins `work` after every decision so far, and lets the later ones be written while it runs,
   * however long that is. Only a task queued `afterBeside` waits for it.
   */
  beside<T>(work: () => Promise<T>) {
    return new Promise<T>((resolve, cancel) => {
      const begin = async () => {
        const running = work();
        this.#beside.add(running);
        void running.then(resolve, cancel).finally(() => this.#beside.delete(running));
      };
      this.#queue.push({ run: begin, cancel });
      void this.flush();
    });
  }

  /**
   * Like `inTurn` for work of several calls, of which each is a turn: the decisions made while it
   * runs are written between two calls rather than after the last. Anything else queued meanwhile
   * still waits for all of it.
   */
  inSteps<T>(steps: readonly (() => Promise<T>)[], options: { afterBeside?: boolean } = {}) {
    return this.inTurn(async () => {
      const answers: T[] = [];
      for (const [index, step] of steps.entries()) {
        if (index > 0) await this.#writeDecisionsBehind();
        answers.push(await step());
      }
      return answers;
    }, options);
  }

  /** Writes the decisions right behind the running task, up to the first thing that is not one. */
  async #writeDecisionsBehind() {
    for (let entry = this.#queue[1]; entry && isDecision(entry); entry = this.#queue[1]) {
      try {
        await this.#write(entry);
      } catch {
        return; // It stays queued, and is tried again once the task is done.
      }
      this.#queue.splice(1, 1);
      this.notify();
    }
  }

  /** How many photos have a decision that is not written yet. */
  count = () => this.#pending.size;

  /** Writes what is queued. Resolves when it has all landed or a write has failed. */
  flush = () => {
    if (this.#queue.length > 0) this.#writing ??= this.#drain();
    return this.#writing ?? Promise.resolve();
  };

  /** Gives up the decisions that could not be written. */
  discard = async () => {
    await this.#writing;
    const given = this.#pending.size > 0;
    this.#queue = [];
    this.#pending.clear();
    this.failure = undefined;
    this.notify();
    if (given) this.listener.discarded?.();
  };

  async #drain() {
    try {
      for (let entry = this.#queue[0]; entry; entry = this.#queue[0]) {
        await (isDecision(entry) ? this.#write(entry) : entry.run());
        this.#queue.shift();
        this.failure = undefined;
        this.notify();
      }
    } catch (error) {
      this.failure = error;
      for (const entry of this.#queue) if (!isDecision(entry)) entry.cancel(error);
      this.#queue = this.#queue.filter(isDecision);
    }
    this.#writing = undefined;
    this.notify();
  }

  async #write(decision: Decision) {
    const gone: string[] = [];
    const total = decision.ids.length;
    try {
      await this.#writeSet(decision, decision.ids, gone);
      decision.saving.end("completed", total);
    } catch (error) {
      decision.saving.end("failed", total);
      if (errorCode(error) === LIBRARY_CHANGED) this.listener.leftBehind?.(this.#pending.size);
      if (!HOPELESS.includes(errorCode(error) ?? "")) throw error;
      this.listener.refused(error);
      this.#settle(decision, decision.ids);
    }
  }

  /**
   * Writes `ids`, which are all or part of the decision's. A set refused for a photo that went is
   * halved until each part has landed or is a single photo that went, and those are told apart.
   */
  async #writeSet(decision: Decision, ids: readonly string[], gone: string[], top = true) {
    try {
      await this.#send(decision, ids);
    } catch (error) {
      if (!GONE.includes(errorCode(error) ?? "")) throw error;
      if (ids.length === 1) gone.push(...ids);
      else {
        const half = Math.ceil(ids.length / 2);
        await this.#writeSet(decision, ids.slice(0, half), gone, false);
        await this.#writeSet(decision, ids.slice(half), gone, false);
      }
      if (!top) return;
      this.#settle(decision, gone);
      const { written } = decision;
      if (this.listener.gone) this.listener.gone(gone, this.#namesOf(gone), written);
      else this.listener.refused(error);
    }
  }

  async #send(decision: Decision, ids: readonly string[]) {
    const request = { image_ids: [...ids], cull: decision.cull, shoot_uid: decision.shootId };
    const result = await invoke("catalog_set_cull", { request });
    if (result.changed) this.changesWritten++;
    decision.written += ids.length;
    decision.landedAt = nextMoment();
    for (const id of ids) this.#landed.set(id, decision);
    this.#settle(decision, ids);
    this.#forgetLandedOnceRead();
    this.listener.landed(result, decision.operations);
  }

  /** The decision on `ids` is done with, one way or the other. */
  #settle(decision: Decision, ids: readonly string[]) {
    const done = new Set(ids);
    decision.ids = decision.ids.filter((id) => !done.has(id));
    for (const id of ids) if (this.#pending.get(id) === decision) this.#pending.delete(id);
  }

  #namesOf(ids: readonly string[]) {
    const wanted = new Set(ids);
    const names = new Map<string, string>();
    for (const row of this.#rowsInUse?.() ?? []) {
      if (wanted.has(row.id) && row.filename) names.set(row.id, row.filename);
    }
    return [...names.values()];
  }

  /** Looks only once the map has doubled, so that each decision costs the same on average. */
  #forgetLandedOnceRead() {
    const rowsInUse = this.#rowsInUse;
    if (!rowsInUse || this.#landed.size <= 2 * this.#keptLanded + 256) return;
    const oldestRead = new Map<string, number>();
    for (const { id, readAt } of rowsInUse()) {
      oldestRead.set(id, Math.min(readAt, oldestRead.get(id) ?? readAt));
    }
    const underWay = earliestReadUnderWay();
    for (const [id, { landedAt = 0 }] of this.#landed) {
      const isNeeded = underWay < landedAt || (oldestRead.get(id) ?? landedAt) < landedAt;
      if (!isNeeded) this.#landed.delete(id);
    }
    this.#keptLanded = this.#landed.size;
  }
}

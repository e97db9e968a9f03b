/** Decisions that have been shown but may not have reached the catalog. */
export interface UnsavedWork {
  count(): number;
  /** Tries to write everything; resolves when each write has landed or failed. */
  flush(): Promise<void>;
}

const guarded = new Set<UnsavedWork>();

/** Makes quitting wait for `work`, and ask if it stays unsaved. */
export function guardQuit(work: UnsavedWork) {
  guarded.add(work);
  return () => void guarded.delete(work);
}

/** Gives the writes up to `patienceMs` and answers how many decisions are still unsaved. */
export async function saveWithin(patienceMs: number) {
  await Promise.race([
    Promise.allSettled([...guarded].map((work) => work.flush())),
    new Promise((resolve) => setTimeout(resolve, patienceMs)),
  ]);
  return [...guarded].reduce((sum, work) => sum + work.count(), 0);
}

/** Work under way that a quit would cut short, in the words of the question that asks first. */
export interface CutShort {
  title: string;
  description: string;
}

const cutShort = new Set<() => CutShort | undefined>();

/** Makes quitting ask while `running` answers what a quit would cut short. */
export function guardQuitWhile(running: () => CutShort | undefined) {
  cutShort.add(running);
  return () => void cutShort.delete(running);
}

/** What a quit now would cut short, if anything. */
export function workCutShort() {
  for (const running of cutShort) {
    const stopped = running();
    if (stopped) return stopped;
  }
}

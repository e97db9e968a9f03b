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
  /** Its source holds the only copy of what is left, which the user must keep as it is. */
  holdsOnlyCopy?: boolean;
}

/** The question of a quit that would cut work short: one job's words, or each of several. */
export interface QuitQuestion {
  title: string;
  description?: string;
  each?: readonly CutShort[];
}

type Running = () => CutShort | readonly CutShort[] | undefined;

const cutShort = new Set<Running>();

/** Makes quitting ask while `running` answers what a quit would cut short: a job, or several. */
export function guardQuitWhile(running: Running) {
  cutShort.add(running);
  return () => void cutShort.delete(running);
}

/**
 * What a quit now would cut short, if anything: every job that it would stop, each in its own
 * words, since each may ask something of the user that the others do not. A job whose source holds
 * the only copy of the rest comes first, so that its warning is not the last thing read.
 */
export function workCutShort(): QuitQuestion | undefined {
  const stopped = [...cutShort].flatMap((running) => running() ?? []);
  if (stopped.length <= 1) return stopped[0];
  const first = (job: CutShort) => (job.holdsOnlyCopy ? 0 : 1);
  return {
    title: `${stopped.length} jobs are still under way`,
    each: stopped.sort((a, b) => first(a) - first(b)),
  };
}

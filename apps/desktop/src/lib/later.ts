/**
 * Code that the first screen does without, in a script of its own so that the window opens
 * sooner. Each part loads when it is first needed, or once the first screen has been painted,
 * whichever comes first, so that it is there by the time the user asks for it.
 */
const waiting: (() => Promise<unknown>)[] = [];
let firstScreenPainted = false;

const quietly = (get: () => Promise<unknown>) => void get().catch(() => {});

/**
 * Answers the function that loads `load`'s part, once however often it is called. A load that
 * fails is tried again at the next call.
 */
export function later<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | undefined;
  const get = () => {
    loading ??= load().catch((error: unknown) => {
      loading = undefined;
      throw error;
    });
    return loading;
  };
  if (firstScreenPainted) quietly(get);
  else waiting.push(get);
  return get;
}

/** Reading a large part holds up the page for a while, which the first frames should not wait for. */
const REST_AFTER_MS = 1000;

/** Loads every part that has not been asked for yet, a while after the first screen is painted. */
export function loadTheRest() {
  if (firstScreenPainted) return;
  firstScreenPainted = true;
  setTimeout(() => {
    for (const get of waiting.splice(0)) quietly(get);
  }, REST_AFTER_MS);
}

export const sleep = (milliseconds: number) =>
  new Promise<void>((resolve) => setTimeout(resolve, milliseconds));

/**
 * Returns a trigger for `task`, which must not reject. Runs never overlap, each starts `delayMs`
 * after it was asked for, and a trigger during a run causes one more, so no change is missed.
 */
export function coalesce(delayMs: number, task: () => Promise<unknown>) {
  let wanted = false;
  let running = false;
  return async () => {
    wanted = true;
    if (running) return;
    running = true;
    while (wanted) {
      await sleep(delayMs);
      wanted = false;
      await task();
    }
    running = false;
  };
}

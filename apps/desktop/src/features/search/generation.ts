// The native side refuses a number below the highest it has seen, and it outlives the page.
const KEY = "vorlen.search.generation";

export const currentGeneration = () => Number(sessionStorage.getItem(KEY));

/** The number of a new search, which interrupts all earlier ones. */
export function nextGeneration() {
  sessionStorage.setItem(KEY, String(currentGeneration() + 1));
  return currentGeneration();
}

const HIGHEST = 2 ** 32 - 1;

/**
 * Jumps ahead of the numbers that the native side has seen, when it refuses a new search as
 * older than one it knows: this page's count began again, as when its storage was lost.
 */
export function leapGeneration() {
  sessionStorage.setItem(KEY, String(Math.min(HIGHEST - 1, currentGeneration() * 2 + 1)));
}

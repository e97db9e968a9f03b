// The native side refuses a number below the highest it has seen, and it outlives the page.
const KEY = "vorlen.search.generation";

export const currentGeneration = () => Number(sessionStorage.getItem(KEY));

/** The number of a new search, which interrupts all earlier ones. */
export function nextGeneration() {
  sessionStorage.setItem(KEY, String(currentGeneration() + 1));
  return currentGeneration();
}

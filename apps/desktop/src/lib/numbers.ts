export const clamp = (value: number, low: number, high: number) =>
  Math.max(low, Math.min(high, value));

/** The integers from `first` to `last`, both included. */
export const range = (first: number, last: number) =>
  Array.from({ length: Math.max(0, last - first + 1) }, (_, index) => first + index);

export function chunks<T>(items: readonly T[], size: number) {
  const count = Math.ceil(items.length / size);
  return range(0, count - 1).map((index) => items.slice(index * size, (index + 1) * size));
}

const NUMBER = new Intl.NumberFormat("en");

/** Counts arrive as decimal strings as well as numbers. */
export type Count = number | string;

export const formatCount = (count: Count) => NUMBER.format(Number(count));

/** "1 photo", "1,204 photos". */
export function plural(count: Count, one: string, many = `${one}s`) {
  return `${formatCount(count)} ${Number(count) === 1 ? one : many}`;
}

/** Turns a native message such as "the setting could not be saved" into a sentence. */
export function sentence(text: string) {
  const capitalised = text.charAt(0).toUpperCase() + text.slice(1);
  return /[.!?…]$/.test(capitalised) ? capitalised : `${capitalised}.`;
}

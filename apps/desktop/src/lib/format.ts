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

export function formatBytes(bytes: Count) {
  const units = ["bytes", "kB", "MB", "GB", "TB"];
  const power = Math.min(units.length - 1, Math.floor(Math.log10(Number(bytes) || 1) / 3));
  const size = Number(bytes) / 1000 ** power;
  return `${size.toFixed(power > 0 && size < 100 ? 1 : 0)} ${units[power]}`;
}

// A capture time is what the camera's clock showed, stored as if that were UTC.
const DAY = new Intl.DateTimeFormat("en-GB", { dateStyle: "medium", timeZone: "UTC" });
const TIME = new Intl.DateTimeFormat("en-GB", { timeStyle: "short", timeZone: "UTC" });

function formatWith(format: Intl.DateTimeFormat, seconds: Count) {
  const date = new Date(Number(seconds) * 1000);
  return Number.isNaN(date.getTime()) ? "Unknown" : format.format(date);
}

export const formatDay = (seconds: Count) => formatWith(DAY, seconds);
export const formatTime = (seconds: Count) => formatWith(TIME, seconds);
export const formatMoment = (seconds: Count) => `${formatDay(seconds)}, ${formatTime(seconds)}`;

/** "3 May 2024, 09:10 – 11:45" within a day, "3 May 2024 – 6 May 2024" across days. */
export function formatPeriod(from: Count, to: Count) {
  if (formatDay(from) !== formatDay(to)) return `${formatDay(from)} – ${formatDay(to)}`;
  if (formatTime(from) === formatTime(to)) return formatMoment(from);
  return `${formatMoment(from)} – ${formatTime(to)}`;
}

/** Joins the facts that are known. */
export function dotted(...facts: (string | false | null | undefined)[]) {
  return facts.filter(Boolean).join(" · ");
}

import { expect, test } from "vitest";
import { ScrollMap } from "./ScrollMap";

const LAST_TOP = 80_000_000;
const map = new ScrollMap(LAST_TOP + 800, 800);

test("the scrollbar reaches both ends and the middle", () => {
  const start = { scrollTop: 0, shift: 0 };
  const end = map.after(start, map.canvasHeight - 800);
  expect(map.top(end)).toBe(LAST_TOP);
  expect(map.top(map.after(end, end.scrollTop / 2))).toBe(LAST_TOP / 2);
  expect(map.top(map.after(end, 0))).toBe(0);
});

test.each([
  [500_000, -500, 0],
  [LAST_TOP - 500_000, 500, LAST_TOP],
])("the wheel goes from %i to the end without skipping a pixel", (from, step, end) => {
  let position = map.showing(from);
  for (let top = from + step; top !== end + step; top += step) {
    position = map.after(position, position.scrollTop + step);
    expect(map.top(position)).toBe(top);
    expect(position.scrollTop).toBeGreaterThanOrEqual(0);
    expect(position.scrollTop).toBeLessThanOrEqual(map.canvasHeight - 800);
  }
});

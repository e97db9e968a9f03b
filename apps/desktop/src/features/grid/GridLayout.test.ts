import { expect, test } from "vitest";
import { GridLayout } from "./GridLayout";

// 0 1 2 / 3 4 | 5 | 6 7 8 / 9
const layout = new GridLayout([5, 1, 4], { columns: 3, rowHeight: 100, headingHeight: 40 });

test.each<[number, -1 | 1, number]>([
  [1, 1, 4],
  [2, 1, 4],
  [4, 1, 5],
  [5, 1, 6],
  [8, -1, 5],
  [5, -1, 3],
  [1, -1, 1],
  [9, 1, 9],
])("from %i, %i row is %i", (from, direction, expected) => {
  expect(layout.neighbour(from, direction)).toBe(expected);
});

test("a stretch holds the rows and headings that touch it", () => {
  expect(layout.between(150, 430)).toEqual({
    first: 3,
    last: 8,
    headings: [0, 240, 380].map((top, section) => ({ section, top })),
  });
  expect(layout.between(-500, 5000)).toMatchObject({ first: 0, last: 9 });
  expect(new GridLayout([], layout.measures).between(0, 500).last).toBe(-1);
});

import { afterEach, expect, test } from "vitest";
import { keepGridSize, lastGridSize } from "./lastSize";

const UNMEASURED = { width: 0, height: 0 };

function resizeWindow(width: number, height: number) {
  Object.assign(window, { innerWidth: width, innerHeight: height });
}

afterEach(() => {
  localStorage.clear();
  resizeWindow(1024, 768);
});

test("the grid's last size comes back in a window of the same size, and only there", () => {
  expect(lastGridSize()).toEqual(UNMEASURED);
  keepGridSize({ width: 1001, height: 683 });
  expect(lastGridSize()).toEqual({ width: 1001, height: 683 });
  resizeWindow(1280, 768);
  expect(lastGridSize()).toEqual(UNMEASURED);
});

test.each([
  ["not JSON", "{"],
  ["no window", JSON.stringify({ grid: { width: 5, height: 5 } })],
  ["no grid", JSON.stringify({ window: { width: 1024, height: 768 } })],
])("what was kept in another shape gives no size: %s", (_, text) => {
  localStorage.setItem("vorlen.grid.size", text);
  expect(lastGridSize()).toEqual(UNMEASURED);
});

import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { drawFirstScreen } from "./firstScreen";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

// A first screen that waits up to a second for photos that are shown when `shown` is called.
function waitingForPhotos() {
  let shown = () => {};
  const photos = new Promise<void>((resolve) => {
    shown = resolve;
  });
  const draw = vi.fn();
  return { draw, drawn: drawFirstScreen(draw, photos, 1000), shown };
}

test("the first screen is drawn once its photos are shown, and not before", async () => {
  const { draw, drawn, shown } = waitingForPhotos();
  await vi.advanceTimersByTimeAsync(999);
  expect(draw).not.toHaveBeenCalled();
  shown();
  await drawn;
  expect(draw).toHaveBeenCalledTimes(1);
});

test("photos that take longer than the patience are not waited for, nor drawn for again", async () => {
  const { draw, drawn, shown } = waitingForPhotos();
  await vi.advanceTimersByTimeAsync(1000);
  await drawn;
  expect(draw).toHaveBeenCalledTimes(1);
  shown();
  await vi.runAllTimersAsync();
  expect(draw).toHaveBeenCalledTimes(1);
});

test("without photos to wait for, the first screen is drawn at once", async () => {
  const draw = vi.fn();
  await drawFirstScreen(draw, undefined);
  expect(draw).toHaveBeenCalledTimes(1);
});

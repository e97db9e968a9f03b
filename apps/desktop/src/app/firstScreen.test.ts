import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { drawFirstScreen } from "./firstScreen";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

test("the first screen is drawn once its photos are shown, and not before", async () => {
  let shown = () => {};
  const photos = new Promise<void>((resolve) => {
    shown = resolve;
  });
  const draw = vi.fn();
  const drawn = drawFirstScreen(draw, photos, 1000);
  await vi.advanceTimersByTimeAsync(999);
  expect(draw).not.toHaveBeenCalled();
  shown();
  await drawn;
  expect(draw).toHaveBeenCalledTimes(1);
});

test("photos that take longer than the patience are not waited for, nor drawn for again", async () => {
  let shown = () => {};
  const photos = new Promise<void>((resolve) => {
    shown = resolve;
  });
  const draw = vi.fn();
  const drawn = drawFirstScreen(draw, photos, 1000);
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

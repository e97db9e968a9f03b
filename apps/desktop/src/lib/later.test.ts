import { afterEach, beforeEach, expect, test, vi } from "vitest";

// The module remembers whether the first screen is up, so each test takes it afresh.
const fresh = async () => {
  vi.resetModules();
  return import("./later");
};

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

test("a part loads when first asked for, once, however often it is asked for", async () => {
  const { later } = await fresh();
  const load = vi.fn(async () => "part");
  const get = later(load);
  expect(load).not.toHaveBeenCalled();
  expect(await Promise.all([get(), get()])).toEqual(["part", "part"]);
  expect(await get()).toBe("part");
  expect(load).toHaveBeenCalledTimes(1);
});

test("the parts not yet asked for load a while after the first screen, and never twice", async () => {
  const { later, loadTheRest } = await fresh();
  const asked = vi.fn(async () => "asked");
  const waiting = vi.fn(async () => "waiting");
  const getAsked = later(asked);
  later(waiting);
  await getAsked();

  loadTheRest();
  loadTheRest();
  expect(waiting).not.toHaveBeenCalled();
  await vi.runAllTimersAsync();
  expect(waiting).toHaveBeenCalledTimes(1);
  expect(asked).toHaveBeenCalledTimes(1);

  // One declared once the first screen is up loads at once.
  const late = vi.fn(async () => "late");
  later(late);
  expect(late).toHaveBeenCalledTimes(1);
});

test("a part that failed to load is tried again when it is next asked for", async () => {
  const { later, loadTheRest } = await fresh();
  const load = vi
    .fn<() => Promise<string>>()
    .mockRejectedValueOnce(new Error("unreadable"))
    .mockResolvedValue("part");
  const get = later(load);
  loadTheRest();
  await vi.runAllTimersAsync();
  expect(load).toHaveBeenCalledTimes(1);
  expect(await get()).toBe("part");
  expect(load).toHaveBeenCalledTimes(2);
});

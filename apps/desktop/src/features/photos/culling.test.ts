import { renderHook } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import type { SetCullResult } from "@/ipc";
import { fakeNative } from "@/testing/native";

// Each test starts from a page that has not pinged yet.
afterEach(() => {
  vi.useRealTimers();
  vi.resetModules();
});

function setUp() {
  return fakeNative({
    catalog_set_cull: () => ({ changed: true, operation_id: null }) as SetCullResult,
    cull_activity_ping: () => null,
    cull_activity_stop: () => null,
  });
}

test("a decision in the grid counts as culling, however quickly the next follows", async () => {
  const native = setUp();
  const { decisions } = await import("./decisions");
  decisions.decide(["1"], "pick", null);
  decisions.decide(["2"], "reject", null);
  await decisions.flush();
  expect(native.callsOf("cull_activity_ping")).toHaveLength(1);
});

test("resting on one photo counts as culling until it is left, but not while the window is away or a dialog is over it", async () => {
  const { useCulling } = await import("./culling");
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "performance"] });
  const focused = vi.spyOn(document, "hasFocus").mockReturnValue(true);
  const native = setUp();
  const loupe = renderHook(() => useCulling());
  await vi.advanceTimersByTimeAsync(10_000);
  expect(native.callsOf("cull_activity_ping")).toHaveLength(11);

  focused.mockReturnValue(false);
  await vi.advanceTimersByTimeAsync(10_000);
  expect(native.callsOf("cull_activity_ping")).toHaveLength(11);

  focused.mockReturnValue(true);
  const { openSheet } = await import("@/ui/sheets");
  const close = openSheet(() => "Settings");
  await vi.advanceTimersByTimeAsync(10_000);
  expect(native.callsOf("cull_activity_ping")).toHaveLength(11);
  close();
  await vi.advanceTimersByTimeAsync(1000);
  expect(native.callsOf("cull_activity_ping")).toHaveLength(12);
  loupe.unmount();
  await vi.waitFor(() => expect(native.callsOf("cull_activity_stop")).toHaveLength(1));
});

import { act, render, renderHook, screen } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { isOffered, runAction } from "@/actions";
import { navigation } from "@/features/library/navigation";
import type { Photo } from "@/features/photos/photo";
import { photos } from "@/features/photos/view";
import type { BurstDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { Toaster } from "@/ui";
import { BURSTS_IN_SHOOTS, NOT_IN_A_BURST, useBurstlessKeys, useGridBurstKeys } from "./BurstBar";

test.each([
  [true, NOT_IN_A_BURST],
  [false, BURSTS_IN_SHOOTS],
])("a burst's key on a photo without one says why, in a shoot: %s", async (inShoot, words) => {
  render(<Toaster />);
  renderHook(() => useBurstlessKeys(undefined, inShoot));
  runAction("burst.keep", "shortcut");
  expect(await screen.findByText(words)).toBeTruthy();
});

test("a photo in a burst leaves its keys to the burst's bar", () => {
  renderHook(() => useBurstlessKeys({ id: "b1" } as BurstDto, true));
  expect(isOffered("burst.keep")).toBe(false);
});

test("K in the grid keeps the photo under the cursor and rejects the rest of its burst, or says why not", async () => {
  const photo = { id: "2", source_id: "2", pair_id: null } as Photo;
  vi.spyOn(photos, "current", "get").mockReturnValue(photo);
  vi.spyOn(photos, "refresh").mockResolvedValue(undefined);
  let bursts = [{ id: "b1", members: [{ id: "1" }, { id: "2" }] }] as BurstDto[];
  const native = fakeNative({
    catalog_burst_list: () => bursts,
    catalog_burst_choose: () => ["1", "2"],
  });
  render(<Toaster />);
  act(() => navigation.begin({ kind: "shoot", shootId: "fjord" }));
  const { unmount } = renderHook(() => useGridBurstKeys());
  runAction("burst.keep", "shortcut");
  await vi.waitFor(() =>
    expect(native.callsOf("catalog_burst_choose")).toEqual([
      expect.objectContaining({ groupId: "b1", imageId: "2", pickRest: true }),
    ]),
  );

  bursts = [];
  runAction("burst.keep", "shortcut");
  expect(await screen.findByText(NOT_IN_A_BURST)).toBeTruthy();
  unmount();
});

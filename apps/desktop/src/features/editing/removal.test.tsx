import { expect, test, vi } from "vitest";
import { stepHistory } from "@/features/photos/decisions";
import type { RemovalPreviewDto, SetCullResult } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { confirm, toastWhileLong } from "@/ui";
import { removePhotos } from "./removal";

vi.mock("@/ui", async (original) => ({
  ...(await original<object>()),
  confirm: vi.fn(async () => true),
  toast: vi.fn(),
  toastWhileLong: vi.fn((work: Promise<unknown>) => work),
}));

test("a removal of more photos than one call takes is one step, which one undo takes back", async () => {
  const ids = Array.from({ length: 2500 }, (_, i) => String(i + 1));
  const removed = { changed: true, operation_id: "removal", action: "remove", can_undo: true };
  const native = fakeNative({
    catalog_grid_remove_preview: ({ request }) =>
      ({
        photo_count: request.image_ids.length,
        file_count: request.image_ids.length,
        trash_drives: [],
      }) as unknown as RemovalPreviewDto,
    catalog_grid_remove: ({ request }) =>
      ({ ...removed, affected_ids: request.image_ids }) as SetCullResult,
    catalog_cull_availability: () => ({ can_undo: true, can_redo: false }),
    catalog_cull_undo: () => ({ ...removed, affected_ids: ids, can_undo: false }) as SetCullResult,
  });

  await removePhotos(ids);
  expect(vi.mocked(confirm)).toHaveBeenCalledWith(
    expect.objectContaining({ title: "Remove 2,500 photos from the library?" }),
  );
  // Thousands of photos may take longer than a second.
  expect(vi.mocked(toastWhileLong)).toHaveBeenCalledWith(expect.any(Promise), {
    key: "history",
    text: "Removing 2,500 photos…",
  });
  const calls = native.callsOf("catalog_grid_remove").map(({ request }) => request);
  expect(calls.map((call) => [call.image_ids.length, call.continues])).toEqual([
    [1000, null],
    [1000, "removal"],
    [500, "removal"],
  ]);

  expect((await stepHistory("undo", null))?.ids).toHaveLength(2500);
  expect(native.callsOf("catalog_cull_undo")).toHaveLength(1);
});

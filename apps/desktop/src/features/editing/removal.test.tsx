import { expect, test, vi } from "vitest";
import { decisions, stepHistory } from "@/features/photos/decisions";
import type { RemovalPreviewDto, SetCullResult, TrashResultDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { confirm, toastWhileLong } from "@/ui";
import { removePhotos, trashPhotos } from "./removal";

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

test("a decision made while a trash is previewed on a slow drive does not wait for it", async () => {
  let answer: (preview: RemovalPreviewDto) => void = () => {};
  const native = fakeNative({
    catalog_grid_trash_preview: () => new Promise((resolve) => (answer = resolve)),
    catalog_set_cull: ({ request }) =>
      ({ changed: true, affected_ids: request.image_ids }) as SetCullResult,
    catalog_grid_trash: () => ({ photos: [], moved_bytes: "0" }) as unknown as TrashResultDto,
  });
  const trashing = trashPhotos(["1", "2"]);
  await vi.waitFor(() => expect(native.callsOf("catalog_grid_trash_preview")).toHaveLength(1));

  decisions.decide(["3"], "pick", null);
  await vi.waitFor(() => expect(native.callsOf("catalog_set_cull")).toHaveLength(1));
  answer({
    photo_count: 2,
    file_count: 2,
    recoverable_bytes: "0",
    unavailable_photos: 0,
    trash_drives: [],
  } as unknown as RemovalPreviewDto);
  await trashing;
  expect(native.callsOf("catalog_grid_trash")).toHaveLength(1);
});

import { expect, test, vi } from "vitest";
import { decisions, stepHistory } from "@/features/photos/decisions";
import type { RemovalPreviewDto, SetCullResult, TrashResultDto } from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import { confirm, toastWhileLong } from "@/ui";
import { removePhotos, trashPhotos } from "./removal";

vi.mock("@/ui", async (original) => ({
  ...(await original<object>()),
  confirm: vi.fn(async () => true),
  toast: vi.fn(),
  toastWhileLong: vi.fn((work: Promise<unknown>) => work),
}));

const ids = Array.from({ length: 2500 }, (_, i) => String(i + 1));
const onePhotoAFile = ({ request }: { request: { image_ids: string[] } }) =>
  ({
    photo_count: request.image_ids.length,
    file_count: request.image_ids.length,
    trash_drives: [],
  }) as unknown as RemovalPreviewDto;

test("a removal of more photos than one call takes is one step, which one undo takes back", async () => {
  const removed = { changed: true, operation_id: "removal", action: "remove", can_undo: true };
  const native = fakeNative({
    catalog_grid_remove_preview: onePhotoAFile,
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

test.each([
  {
    code: "revision_conflict",
    says: "Undo can no longer bring back",
    rest: [
      [1000, null],
      [500, "removal"],
    ],
  },
  {
    code: "catalog_failed",
    says: "Undo brings back those that were removed",
    rest: [
      [1000, "removal"],
      [500, "removal"],
    ],
  },
])(
  "a removal stopped partway by $code says how far it came and offers the rest",
  async ({ code, says, rest }) => {
    vi.mocked(confirm).mockClear();
    let refused = false;
    const native = fakeNative({
      catalog_grid_remove_preview: onePhotoAFile,
      catalog_grid_remove: ({ request }) => {
        if (request.continues && !refused) {
          refused = true;
          throw nativeError(code);
        }
        return {
          changed: true,
          operation_id: "removal",
          action: "remove",
          affected_ids: request.image_ids,
        } as SetCullResult;
      },
    });

    await removePhotos(ids);
    expect(vi.mocked(confirm)).toHaveBeenLastCalledWith(
      expect.objectContaining({
        title: "Removed 1,000 of 2,500 photos",
        description: expect.stringContaining("1,500 photos are still in the library."),
        confirmLabel: "Remove the rest",
      }),
    );
    expect(vi.mocked(confirm).mock.lastCall?.[0].description).toContain(says);
    const calls = native.callsOf("catalog_grid_remove").map(({ request }) => request);
    expect(calls.map((call) => [call.image_ids.length, call.continues])).toEqual([
      [1000, null],
      [1000, "removal"],
      ...rest,
    ]);
    expect(calls[2]?.image_ids[0]).toBe("1001");
  },
);

import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import { decisions, stepHistory } from "@/features/photos/decisions";
import type { RemovalPreviewDto, SetCullResult, TrashResultDto } from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import { confirm, SheetHost, toast, toastWhileLong } from "@/ui";
import { PHOTOS_A_REMOVAL_CALL, PHOTOS_A_TRASH_CALL, removePhotos, trashPhotos } from "./removal";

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

/** Holds the calls that wait on it until released. */
function held() {
  let release = () => {};
  const released = new Promise<void>((resolve) => (release = resolve));
  return { wait: () => released, release: () => release() };
}

test("a removal of more photos than one call takes is one step, which one undo takes back", async () => {
  const removed = {
    changed: true,
    recorded: true,
    operation_id: "removal",
    action: "remove",
    can_undo: true,
  };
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
  expect(calls.flatMap((call) => call.image_ids)).toEqual(ids);
  expect(calls.map((call) => call.continues)).toEqual([
    null,
    ...calls.slice(1).map(() => "removal"),
  ]);
  expect(Math.max(...calls.map((call) => call.image_ids.length))).toBe(PHOTOS_A_REMOVAL_CALL);
  expect(vi.mocked(toast)).toHaveBeenLastCalledWith(
    expect.objectContaining({ text: "2,500 photos removed", action: expect.anything() }),
  );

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
  { culling: true, says: "You went on culling while they were being removed" },
  { culling: false, says: "Something else changed the library while they were being removed" },
])(
  "a removal that something else interrupted takes every photo, and says why Undo cannot (culling: $culling)",
  async ({ culling, says }) => {
    const log: string[] = [];
    const first = held();
    const native = fakeNative({
      catalog_grid_remove_preview: onePhotoAFile,
      catalog_grid_remove: async ({ request }) => {
        const recorded = log.push("remove") === 1;
        await first.wait();
        return {
          changed: true,
          recorded,
          operation_id: recorded ? "removal" : null,
          action: "remove",
          affected_ids: request.image_ids,
        } as SetCullResult;
      },
      catalog_set_cull: ({ request }) => {
        log.push("cull");
        return { changed: true, affected_ids: request.image_ids } as SetCullResult;
      },
    });
    const removing = removePhotos(ids);
    await vi.waitFor(() => expect(log).toEqual(["remove"]));
    if (culling) decisions.decide(["2500"], "pick", null);
    else log.push("import");
    first.release();
    await removing;

    // The decision landed between two calls, not after the last.
    expect(log.slice(0, 3)).toEqual(["remove", culling ? "cull" : "import", "remove"]);
    const calls = native.callsOf("catalog_grid_remove").map(({ request }) => request);
    expect(calls.flatMap((call) => call.image_ids)).toEqual(ids);
    expect(calls.slice(1).every((call) => call.continues === "removal")).toBe(true);
    expect(vi.mocked(toast).mock.lastCall?.[0]).toEqual({
      key: "history",
      text: `2,500 photos removed. ${says}, so Undo cannot bring them back.`,
    });
  },
);

test("a removal that fails partway says how far it came and why, and offers the rest", async () => {
  vi.mocked(confirm).mockClear();
  let refused = false;
  const native = fakeNative({
    catalog_grid_remove_preview: onePhotoAFile,
    catalog_grid_remove: ({ request }) => {
      if (request.continues && !refused) {
        refused = true;
        throw nativeError("synced_shoot");
      }
      return {
        changed: true,
        recorded: true,
        operation_id: "removal",
        action: "remove",
        affected_ids: request.image_ids,
      } as SetCullResult;
    },
  });

  await removePhotos(ids);
  const first = PHOTOS_A_REMOVAL_CALL;
  expect(vi.mocked(confirm)).toHaveBeenLastCalledWith(
    expect.objectContaining({
      title: `Removed ${first} of 2,500 photos`,
      description: expect.stringContaining("Undo brings back those that were removed."),
      confirmLabel: "Remove the rest",
    }),
  );
  const calls = native.callsOf("catalog_grid_remove").map(({ request }) => request);
  expect(calls[1]?.image_ids[0]).toBe(String(first + 1));
  expect(calls[2]?.image_ids[0]).toBe(String(first + 1));
  expect(calls.slice(1).every((call) => call.continues === "removal")).toBe(true);
  expect(calls.slice(2).flatMap((call) => call.image_ids)).toEqual(ids.slice(first));
});

test("decisions made while photos go to the Trash do not wait for its calls", async () => {
  const log: string[] = [];
  const first = held();
  fakeNative({
    catalog_grid_trash_preview: onePhotoAFile,
    catalog_set_cull: ({ request }) => {
      log.push("cull");
      return { changed: true, affected_ids: request.image_ids } as SetCullResult;
    },
    catalog_grid_trash: async ({ request }) => {
      log.push("trash");
      await first.wait();
      const photos = request.image_ids.map((logical_id) => ({ logical_id, failed: false }));
      return { photos, moved_bytes: "0" } as unknown as TrashResultDto;
    },
  });
  const trashing = trashPhotos(ids.slice(0, 4 * PHOTOS_A_TRASH_CALL));
  await vi.waitFor(() => expect(log).toEqual(["trash"]));
  decisions.decide(["2500"], "pick", null);
  await vi.waitFor(() => expect(log).toEqual(["trash", "cull"]));
  first.release();
  await trashing;
  expect(log).toEqual(["trash", "cull", "trash", "trash", "trash"]);
  expect(vi.mocked(toast)).toHaveBeenLastCalledWith({
    key: "history",
    text: `${4 * PHOTOS_A_TRASH_CALL} photos moved to the Trash`,
  });
});

test("a Trash that the library stopped at one photo names it, and offers only the others again", async () => {
  const stopped = "“IMG_0002.jpg” went to the Trash, but is still listed in the library.";
  const native = fakeNative({
    catalog_grid_trash_preview: onePhotoAFile,
    catalog_grid_trash: ({ request }) => {
      const photos = request.image_ids.map((logical_id) => ({
        logical_id,
        name: `IMG_000${logical_id}.jpg`,
        files: [{ file_id: logical_id, name: "f", moved_to_trash: logical_id <= "2" }],
        removed_from_catalog: logical_id === "1",
        failed: logical_id !== "1",
        changed: false,
      }));
      const answer = { photos, moved_bytes: "0" } as unknown as TrashResultDto;
      return native.callsOf("catalog_grid_trash").length === 1
        ? { ...answer, stopped: { logical_id: "2", message: stopped } }
        : answer;
    },
  });
  render(<SheetHost />);
  await trashPhotos(["1", "2", "3", "4"]);
  await screen.findByText("2 photos could not be moved to the Trash");
  await screen.findByText(stopped);
  await userEvent.click(screen.getByRole("button", { name: "Try again" }));
  await vi.waitFor(() => expect(native.callsOf("catalog_grid_trash")).toHaveLength(2));
  expect(native.callsOf("catalog_grid_trash")[1]?.request.image_ids).toEqual(["3", "4"]);
});

import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { expect, test, vi } from "vitest";
import { goToShoot } from "@/features/library/navigation";
import { takeToldBeforeReload } from "@/features/library/status";
import { decisions, stepHistory } from "@/features/photos/decisions";
import { photos as view } from "@/features/photos/view";
import { workCutShort } from "@/features/quit/unsavedWork";
import type {
  GridPhotoDto,
  GridSnapshotDto,
  RemovalPreviewDto,
  SetCullResult,
  TrashResultDto,
} from "@/ipc";
import { ALL_PHOTOS, fakeNative, nativeError } from "@/testing/native";
import { confirm, dismissToast, openSheet, toast, toastWhileLong } from "@/ui";
import { PHOTOS_A_REMOVAL_CALL, PHOTOS_A_TRASH_CALL, removePhotos, trashPhotos } from "./removal";

vi.mock("@/ui", async (original) => {
  const toast = vi.fn();
  return {
    ...(await original<object>()),
    confirm: vi.fn(async () => true),
    dismissToast: vi.fn(),
    openSheet: vi.fn(),
    toast,
    toastFailure: (text: string) => (error: unknown) => toast({ tone: "error", text, error }),
    toastWhileLong: vi.fn((work: Promise<unknown>) => work),
  };
});

const ids = Array.from({ length: 2500 }, (_, i) => String(i + 1));
const onePhotoAFile = ({ request }: { request: { image_ids: string[] } }) =>
  ({
    photo_count: request.image_ids.length,
    file_count: request.image_ids.length,
    trash_drives: [],
  }) as unknown as RemovalPreviewDto;

/** The answer to a trash call in which every photo went. */
const trashed = (image_ids: string[], operation_id = "trash") =>
  ({
    photos: image_ids.map((logical_id) => ({
      logical_id,
      name: `${logical_id}.jpg`,
      files: [{ file_id: logical_id, name: `${logical_id}.jpg`, moved_to_trash: true }],
      failed: false,
    })),
    moved_bytes: "0",
    operation_id,
  }) as unknown as TrashResultDto;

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
    key: expect.stringMatching(/^removal-/),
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
      key: expect.stringMatching(/^removal-/),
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
      return trashed(request.image_ids);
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
    key: expect.stringMatching(/^trash-/),
    text: `${4 * PHOTOS_A_TRASH_CALL} photos moved to the Trash`,
  });
});

test.each([
  { asked: "undo", ask: () => stepHistory("undo", null) },
  { asked: "remove", ask: () => removePhotos(["2400"]) },
])(
  "an $asked asked for while photos go to the Trash waits for it, and decisions do not",
  async ({ asked, ask }) => {
    vi.mocked(confirm).mockClear();
    const log: string[] = [];
    const first = held();
    const native = fakeNative({
      catalog_grid_trash_preview: onePhotoAFile,
      catalog_grid_remove_preview: onePhotoAFile,
      catalog_set_cull: ({ request }) => {
        log.push(`cull ${request.image_ids}`);
        return { changed: true, affected_ids: request.image_ids } as SetCullResult;
      },
      catalog_grid_trash: async ({ request }) => {
        log.push("trash");
        if (!request.continues) await first.wait();
        return trashed(request.image_ids, "the trash");
      },
      catalog_cull_availability: () => ({ can_undo: true, can_redo: false }),
      catalog_cull_undo: () => {
        log.push("undo");
        return { changed: true, affected_ids: ["7"], action: "cull" } as SetCullResult;
      },
      catalog_grid_remove: ({ request }) => {
        log.push("remove");
        return { changed: true, recorded: true, affected_ids: request.image_ids } as SetCullResult;
      },
    });
    const trashing = trashPhotos(ids.slice(0, 3 * PHOTOS_A_TRASH_CALL));
    await vi.waitFor(() => expect(log).toEqual(["trash"]));
    decisions.decide(["2500"], "pick", null);
    await vi.waitFor(() => expect(log).toEqual(["trash", "cull 2500"]));
    const asking = ask();
    // A removal asks first; its preview may read beside the Trash.
    if (asked === "remove") await vi.waitFor(() => expect(vi.mocked(confirm)).toHaveBeenCalled());
    if (asked === "undo") decisions.decide(["2499"], "reject", null);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(log).toEqual(["trash", "cull 2500"]);
    first.release();
    await Promise.all([trashing, asking]);

    // A decision made after the undo waits for it too, or the undo would take it back.
    const after = asked === "undo" ? ["undo", "cull 2499"] : ["remove"];
    expect(log).toEqual(["trash", "cull 2500", "trash", "trash", ...after]);
    const continues = native.callsOf("catalog_grid_trash").map(({ request }) => request.continues);
    expect(continues).toEqual([null, "the trash", "the trash"]);
  },
);

test("a move to the Trash refused partway says how far it came and why, and moves the rest as part of it", async () => {
  let refused = false;
  const native = fakeNative({
    catalog_grid_trash_preview: onePhotoAFile,
    catalog_grid_trash: ({ request }) => {
      if (request.continues && !refused) {
        refused = true;
        throw nativeError("catalog_busy", "the catalog is busy");
      }
      return trashed(request.image_ids);
    },
  });
  const all = ids.slice(0, 3 * PHOTOS_A_TRASH_CALL);
  await trashPhotos(all);
  expect(vi.mocked(toast)).toHaveBeenLastCalledWith({
    key: expect.stringMatching(/^trash-/),
    text: `${PHOTOS_A_TRASH_CALL} photos moved to the Trash`,
  });

  const sheet = vi.mocked(openSheet).mock.lastCall?.[0] as (close: () => void) => ReactNode;
  const close = vi.fn();
  render(sheet(close));
  screen.getByText(`Moved ${PHOTOS_A_TRASH_CALL} of ${all.length} photos to the Trash`);
  screen.getByText(
    `${all.length - PHOTOS_A_TRASH_CALL} photos are still in the library. The catalog is busy.`,
  );
  await userEvent.click(screen.getByRole("button", { name: "Move the rest" }));
  expect(close).toHaveBeenCalled();
  await vi.waitFor(() => expect(native.callsOf("catalog_grid_trash")).toHaveLength(4));
  const calls = native.callsOf("catalog_grid_trash").map(({ request }) => request);
  expect(calls.slice(2).flatMap((call) => call.image_ids)).toEqual(all.slice(PHOTOS_A_TRASH_CALL));
  expect(calls.slice(1).every((call) => call.continues === "trash")).toBe(true);
});

test("a move under way asks before a quit, and is told after a reload that cuts it short", async () => {
  const second = held();
  let calls = 0;
  fakeNative({
    catalog_grid_trash_preview: onePhotoAFile,
    catalog_grid_trash: async ({ request }) => {
      calls++;
      if (calls === 2) await second.wait();
      if (calls === 3) throw nativeError("library_changed");
      return trashed(request.image_ids);
    },
  });
  const all = ids.slice(0, 3 * PHOTOS_A_TRASH_CALL);
  const trashing = trashPhotos(all);
  await vi.waitFor(() => expect(calls).toBe(2));
  expect(workCutShort()?.description).toContain("Between 100 and 200 of 300 photos have gone.");
  // What a reload now would find.
  expect(takeToldBeforeReload()).toEqual([
    "Moving 300 photos to the Trash was stopped: 100 went to the Trash, and up to 100 more may have gone as it stopped. The others are still in the library they were in.",
  ]);

  second.release();
  await trashing;
  expect(workCutShort()).toBeUndefined();
  expect(takeToldBeforeReload()).toEqual([
    "Moving 300 photos to the Trash stopped when another library opened: 200 went to the Trash, and up to 100 more may have gone as it stopped. The others are still in the library they were in.",
  ]);
});

test("a move whose first call a switch cut short says so after the reload", async () => {
  fakeNative({
    catalog_grid_trash_preview: onePhotoAFile,
    catalog_grid_trash: () => {
      throw nativeError("library_changed");
    },
  });
  await trashPhotos(ids.slice(0, 2 * PHOTOS_A_TRASH_CALL));
  expect(takeToldBeforeReload()).toEqual([
    "Moving 200 photos to the Trash stopped when another library opened: 0 went to the Trash, and up to 100 more may have gone as it stopped. The others are still in the library they were in.",
  ]);
});

test("the Undo of a removal undoes it in its own scope, and is gone once something else is done", async () => {
  const removed = { changed: true, recorded: true, operation_id: "removal", action: "remove" };
  const native = fakeNative({
    catalog_grid_remove_preview: onePhotoAFile,
    catalog_grid_remove: ({ request }) =>
      ({ ...removed, affected_ids: request.image_ids }) as SetCullResult,
    catalog_cull_availability: () => ({ can_undo: true, can_redo: false }),
    catalog_cull_undo: () => ({ ...removed, affected_ids: ["1", "2"] }) as SetCullResult,
    catalog_set_cull: ({ request }) =>
      ({ changed: true, affected_ids: request.image_ids }) as SetCullResult,
  });
  const undoOf = () => {
    const shown = vi.mocked(toast).mock.calls.findLast(([shown]) => shown.action);
    return shown?.[0];
  };

  goToShoot("wedding");
  await removePhotos(["1", "2"]);
  const offered = undoOf();
  expect(offered).toMatchObject({ text: "2 photos removed", action: { label: "Undo" } });
  goToShoot("portraits");
  offered?.action?.run();
  await vi.waitFor(() => expect(native.callsOf("catalog_cull_undo")).toHaveLength(1));
  expect(native.callsOf("catalog_cull_undo")[0]?.request).toEqual({ shoot_uid: "wedding" });

  await removePhotos(["3"]);
  const again = undoOf();
  expect(vi.mocked(dismissToast)).not.toHaveBeenCalledWith(again?.key);
  decisions.decide(["4"], "pick", "portraits");
  await decisions.flush();
  expect(vi.mocked(dismissToast)).toHaveBeenCalledWith(again?.key);
});

const TRASH_REFUSED_PATH =
  "Sample photos are never moved to the Trash, and neither is a file that is a link or lies outside its folder.";

test("a refused path is told in the Trash's words, on the sheet and when the rest is tried", async () => {
  let calls = 0;
  fakeNative({
    catalog_grid_trash_preview: onePhotoAFile,
    catalog_grid_trash: ({ request }) => {
      if (++calls > 1) throw nativeError("path_refused", "Vorlen can't import from this folder.");
      return trashed(request.image_ids);
    },
  });
  await trashPhotos(ids.slice(0, 2 * PHOTOS_A_TRASH_CALL));
  const sheet = vi.mocked(openSheet).mock.lastCall?.[0] as (close: () => void) => ReactNode;
  render(sheet(() => {}));
  screen.getByText(`${PHOTOS_A_TRASH_CALL} photos are still in the library. ${TRASH_REFUSED_PATH}`);

  await userEvent.click(screen.getByRole("button", { name: "Move the rest" }));
  await vi.waitFor(() =>
    expect(vi.mocked(toast)).toHaveBeenLastCalledWith({
      tone: "error",
      text: "Could not move to the Trash",
      error: expect.objectContaining({ message: TRASH_REFUSED_PATH }),
    }),
  );
});

/** Grid commands for a view of `shown()`, whose every change expires its snapshot. */
function gridOf(shown: () => string[]) {
  let token = 0;
  const slice = (request: { offset: number; limit: number }) =>
    shown().slice(request.offset, request.offset + request.limit);
  return {
    catalog_grid_prepare: () =>
      ({
        token: `${++token}`,
        order_key: `${token}`,
        count: `${shown().length}`,
      }) as GridSnapshotDto,
    catalog_grid_window: ({ request }: { request: { offset: number; limit: number } }) =>
      slice(request).map((id) => ({ id, filename: `IMG_${id}.CR3` }) as GridPhotoDto),
    catalog_grid_index_page: ({ request }: { request: { offset: number; limit: number } }) => ({
      ids: slice(request),
      sections: [],
    }),
    catalog_grid_resolve: ({ request: { id } }: { request: { id: string } }) => ({
      id,
      position: shown().includes(id) ? `${shown().indexOf(id)}` : null,
      canonical_id: id,
      exact: true,
    }),
  };
}

test("a photo that left the library during a move to the Trash is named, and the others go", async () => {
  vi.mocked(openSheet).mockClear();
  const all = ids.slice(0, 3 * PHOTOS_A_TRASH_CALL);
  const native = fakeNative({
    ...gridOf(() => all),
    catalog_grid_trash_preview: onePhotoAFile,
    catalog_grid_trash: ({ request }) => {
      if (request.image_ids.includes("150")) throw nativeError("not_found", "not found");
      return trashed(request.image_ids);
    },
  });
  await view.show(ALL_PHOTOS);
  view.look([140, 160]);
  await vi.waitFor(() => expect(view.at(150)?.filename).toBe("IMG_151.CR3"));

  await trashPhotos(all);
  expect(vi.mocked(toast)).toHaveBeenLastCalledWith({
    key: expect.stringMatching(/^trash-/),
    text: `${all.length - 1} photos moved to the Trash`,
    tone: "warning",
    detail: "1 photo had already left the library, so it was not moved: IMG_150.CR3.",
  });
  expect(vi.mocked(openSheet)).not.toHaveBeenCalled();
  const landed = native
    .callsOf("catalog_grid_trash")
    .map(({ request }) => request)
    .filter((request) => !request.image_ids.includes("150"));
  expect(landed.flatMap((request) => request.image_ids)).toEqual(all.filter((id) => id !== "150"));
  expect(landed.slice(1).every((request) => request.continues === "trash")).toBe(true);
});

test.each([
  { action: "trash", act: trashPhotos, question: "Move 2 photos to the Trash?" },
  { action: "remove", act: removePhotos, question: "Remove 2 photos from the library?" },
])(
  "a $action acts on what its question counted when a change lands while it asks",
  async ({ action, act, question }) => {
    let shown = ["1", "2", "3", "4", "5"];
    const native = fakeNative({
      ...gridOf(() => shown),
      catalog_grid_trash_preview: onePhotoAFile,
      catalog_grid_remove_preview: onePhotoAFile,
      catalog_grid_trash: ({ request }) => trashed(request.image_ids),
      catalog_grid_remove: ({ request }) =>
        ({ changed: true, recorded: true, affected_ids: request.image_ids }) as SetCullResult,
    });
    await view.show({ ...ALL_PHOTOS, cull: 3 });
    vi.mocked(confirm)
      .mockClear()
      .mockImplementationOnce(async () => {
        // The phone picked one of the rejects on screen, which leaves their view.
        shown = ["1", "3", "4", "5"];
        await view.refresh();
        return true;
      });

    await act(["1", "2", "3"]);
    expect(vi.mocked(confirm)).toHaveBeenCalledTimes(2);
    expect(vi.mocked(confirm)).toHaveBeenLastCalledWith(
      expect.objectContaining({
        title: question,
        description: expect.stringMatching(/^While you were deciding, 1 of them left this view/),
      }),
    );
    const acted = native.callsOf(`catalog_grid_${action as "trash" | "remove"}`);
    expect(acted.flatMap(({ request }) => request.image_ids)).toEqual(["1", "3"]);
  },
);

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
  await trashPhotos(["1", "2", "3", "4"]);
  const sheet = vi.mocked(openSheet).mock.lastCall?.[0] as (close: () => void) => ReactNode;
  render(sheet(() => {}));
  await screen.findByText("2 photos could not be moved to the Trash");
  await screen.findByText(stopped);
  await userEvent.click(screen.getByRole("button", { name: "Try again" }));
  await vi.waitFor(() => expect(native.callsOf("catalog_grid_trash")).toHaveLength(2));
  expect(native.callsOf("catalog_grid_trash")[1]?.request.image_ids).toEqual(["3", "4"]);
});

test("a photo whose drive does not answer in time is named as such, and may still go", async () => {
  fakeNative({
    catalog_grid_trash_preview: onePhotoAFile,
    catalog_grid_trash: ({ request }) =>
      ({
        photos: request.image_ids.map((logical_id) => ({
          logical_id,
          name: `IMG_000${logical_id}.jpg`,
          files: [{ file_id: logical_id, name: "f", moved_to_trash: false }],
          moved_file_ids: [],
          removed_from_catalog: false,
          failed: true,
          changed: false,
          not_answering: true,
        })),
        moved_bytes: "0",
        operation_id: "trash",
      }) as unknown as TrashResultDto,
  });
  await trashPhotos(["1"]);
  const sheet = vi.mocked(openSheet).mock.lastCall?.[0] as (close: () => void) => ReactNode;
  render(sheet(() => {}));
  await screen.findByText("(its drive does not answer)", { exact: false });
  screen.getByText(/Their drive does not answer\. A photo whose move had begun may still go/);
});

test("a trash that leaves a photo it cannot reach does not count its file among those that go", async () => {
  fakeNative({
    catalog_grid_trash_preview: () =>
      ({
        photo_count: 3,
        file_count: 3,
        recoverable_bytes: "2000000",
        unavailable_photos: 1,
        trash_drives: [],
      }) as unknown as RemovalPreviewDto,
    catalog_grid_trash: () => trashed(["2", "3"]),
  });
  vi.mocked(confirm).mockClear();
  await trashPhotos(["1", "2", "3"]);
  const asked = vi.mocked(confirm).mock.calls[0]?.[0];
  expect(asked?.description).toMatch(/^The other photos’ original files \(2(\.0)? MB\) will go/);
});

import { fireEvent, renderHook } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { listenForShortcuts, useActions, type Via } from "@/actions";
import { decisions, stepHistory } from "@/features/photos/decisions";
import { CULLS } from "@/features/photos/photo";
import { photos, selection } from "@/features/photos/view";
import type { GridPhotoDto, GridSnapshotDto, SetCullResult } from "@/ipc";
import { range } from "@/lib/numbers";
import { fakeNative, nativeError } from "@/testing/native";
import { confirm, toast } from "@/ui";
import { decisionHandlers, rotate } from "./usePhotoActions";

vi.mock("@/ui", async (original) => ({
  ...(await original<object>()),
  toast: vi.fn(),
  confirm: vi.fn(async () => true),
}));

const QUERY = { shoot_uid: null, cull: null, hide_rejects: false, sort: "capture" } as const;

test("a decision with no photo shown writes nothing, and before one is chosen says how", async () => {
  const written: string[][] = [];
  let unreadable = false;
  fakeNative({
    catalog_grid_prepare: () => {
      if (unreadable) throw nativeError("grid_query_failed");
      const counts = ["2", "0", "0", "0"];
      return { token: "1", order_key: "1", count: "2", counts } as GridSnapshotDto;
    },
    catalog_grid_window: () => ["1", "2"].map((id) => ({ id, cull: 0 }) as GridPhotoDto),
    catalog_grid_index_page: () => ({ ids: ["1", "2"], sections: [] }),
    catalog_set_cull: ({ request }) => {
      written.push(request.image_ids);
      return { changed: true, operation_id: null } as SetCullResult;
    },
  });
  await photos.show({ ...QUERY, descending: false });
  const pick = (via: Via) =>
    (
      decisionHandlers({ advance: () => {}, atLast: () => false })["cull.pick"] as (
        via: Via,
      ) => void
    )(via);

  pick("shortcut");
  expect(toast).toHaveBeenCalledWith(expect.objectContaining({ key: "no-photo" }));
  expect(written).toEqual([]);

  vi.mocked(toast).mockClear();
  photos.moveTo(0);
  await vi.waitFor(() => expect(photos.current?.id).toBe("1"));
  pick("shortcut");
  await vi.waitFor(() => expect(written).toEqual([["1"]]));
  expect(toast).not.toHaveBeenCalledWith(expect.objectContaining({ key: "no-photo" }));

  // The list could not be read, so its failure is shown in place of the photo under the cursor.
  unreadable = true;
  await photos.refresh();
  expect([photos.error, photos.current?.id]).toEqual([expect.anything(), "1"]);
  pick("shortcut");
  await decisions.flush();
  expect(written).toEqual([["1"]]);
});

test("a turn that fails partway says how far it came, and turns only the rest", async () => {
  let refuse = true;
  const native = fakeNative({
    catalog_grid_rotate: ({ request }) => {
      if (request.image_ids[0] === "1001" && refuse) {
        refuse = false;
        throw nativeError("catalog_failed");
      }
      return { changed: true, operation_id: null } as SetCullResult;
    },
  });
  await rotate(range(1, 1500).map(String), "left");
  expect(vi.mocked(confirm).mock.calls[0]?.[0]).toMatchObject({
    title: "Turned 1,000 of 1,500 photos",
    confirmLabel: "Turn the rest",
  });
  const firsts = native.callsOf("catalog_grid_rotate").map(({ request }) => request.image_ids[0]);
  expect(firsts).toEqual(["1", "1001", "1001"]);
});

test.each([
  { between: "nothing", undos: 2, left: [] },
  { between: "a decision", undos: 1, left: ["turn 1", "decision"] },
])(
  "the rest of a turn is undone with its first part, with $between done between them",
  async ({ between, undos, left }) => {
    const history: string[] = [];
    const step = (id: string) => {
      history.push(id);
      return { changed: true, operation_id: id, affected_ids: [] } as unknown as SetCullResult;
    };
    let calls = 0;
    const native = fakeNative({
      catalog_grid_rotate: () => {
        if (++calls === 2) throw nativeError("catalog_failed");
        return step(`turn ${calls}`);
      },
      catalog_set_cull: () => step("decision"),
      catalog_cull_availability: () => ({ can_undo: history.length > 0, can_redo: false }),
      catalog_cull_undo: () => {
        const operation_id = history.pop();
        const can_undo = history.length > 0;
        return {
          changed: true,
          operation_id,
          can_undo,
          affected_ids: [],
        } as unknown as SetCullResult;
      },
    });
    vi.mocked(confirm).mockImplementationOnce(async () => {
      if (between === "a decision") {
        decisions.decide(["9"], "pick", null);
        await decisions.flush();
      }
      return true;
    });
    await rotate(range(1, 1500).map(String), "right");
    await stepHistory("undo", null);
    // One undo, which takes back no more than it should.
    expect(native.callsOf("catalog_cull_undo")).toHaveLength(undos);
    expect(history).toEqual(left);
  },
);

test("however slowly the catalog reads, each key decides the photo shown when it was pressed", async () => {
  vi.useFakeTimers();
  // Undecided photos, numbered from 1: every decision takes its photo out and replaces the
  // catalog's snapshot, whose reads take `readMs` once culling has begun.
  let shown = range(1, 1000).map(String);
  let token = 1;
  let readMs = 0;
  const decided = new Map<string, string>();
  const slowly =
    <A, T>(read: (args: A) => T) =>
    (args: A) =>
      readMs === 0
        ? read(args)
        : new Promise<T>((resolve, reject) =>
            setTimeout(() => {
              try {
                resolve(read(args));
              } catch (error) {
                reject(error);
              }
            }, readMs),
          );
  const slice = ({
    token: asked,
    offset,
    limit,
  }: {
    token: string;
    offset: number;
    limit: number;
  }) => {
    if (asked !== `${token}`) throw nativeError("grid_snapshot_expired");
    return shown.slice(offset, offset + limit);
  };
  fakeNative({
    catalog_grid_prepare: slowly(
      () => ({ token: `${token}`, order_key: "1", count: `${shown.length}` }) as GridSnapshotDto,
    ),
    catalog_grid_window: slowly(({ request }) =>
      slice(request).map((id) => ({ id, cull: 0 }) as GridPhotoDto),
    ),
    catalog_grid_index_page: slowly(({ request }) => ({ ids: slice(request), sections: [] })),
    catalog_grid_resolve: slowly(({ request: { id } }) => {
      const position = shown.includes(id) ? `${shown.indexOf(id)}` : null;
      return { id, position, canonical_id: id, exact: true };
    }),
    catalog_set_cull: ({ request }) => {
      for (const id of request.image_ids) decided.set(id, request.cull);
      shown = shown.filter((id) => !request.image_ids.includes(id));
      token++;
      return { changed: true, operation_id: null, affected_ids: [] } as unknown as SetCullResult;
    },
  });
  listenForShortcuts();
  renderHook(() =>
    useActions(
      {
        ...decisionHandlers({ advance: () => {}, atLast: () => false }),
        "nav.next": () => selection.only((photos.cursor ?? 0) + 1),
      },
      { layer: "view" },
    ),
  );
  await photos.show({ ...QUERY, cull: CULLS.indexOf("unflagged"), descending: false });
  photos.moveTo(0);
  await vi.advanceTimersByTimeAsync(0);
  expect(photos.current?.id).toBe("1");

  // Staying put at 20 decisions a second, each followed by a step over the photo that took the
  // decided one's place: the rows read ahead run out long before the catalog answers again.
  readMs = 1500;
  const planned = new Map<string, string>();
  const press = (key: string) => fireEvent.keyDown(document.body, { key });
  for (const index of range(0, 149)) {
    const [key, cull] = (
      [
        ["p", "pick"],
        ["x", "reject"],
        ["m", "maybe"],
      ] as const
    )[index % 3] ?? ["p", "pick"];
    planned.set(String(2 * index + 1), cull);
    press(key);
    await vi.advanceTimersByTimeAsync(25);
    press("ArrowRight");
    await vi.advanceTimersByTimeAsync(25);
  }
  await vi.advanceTimersByTimeAsync(60_000);
  await decisions.flush();
  vi.useRealTimers();

  expect(photos.error).toBeUndefined();
  expect([...decided].sort()).toEqual([...planned].sort());
  expect(photos.current?.id).toBe("301");
});

test("a key held for a row that comes back without its photo ends with a notice, and frees the keys after it", async () => {
  const written: string[][] = [];
  let answer = () => {};
  const farRowsAsked = new Promise<void>((resolve) => {
    answer = resolve;
  });
  // The catalog counts 300 photos, but its pages beyond the first come back empty.
  fakeNative({
    catalog_grid_prepare: () =>
      ({
        token: "1",
        order_key: "1",
        count: "300",
        counts: ["300", "0", "0", "0"],
      }) as GridSnapshotDto,
    catalog_grid_window: async ({ request }) => {
      if (request.offset === 0)
        return range(1, 100).map((n) => ({ id: `${n}`, cull: 0 }) as GridPhotoDto);
      await farRowsAsked;
      return [];
    },
    catalog_grid_index_page: () => ({ ids: [], sections: [] }),
    catalog_set_cull: ({ request }) => {
      written.push(request.image_ids);
      return { changed: true, operation_id: null } as SetCullResult;
    },
  });
  listenForShortcuts();
  const later = vi.fn();
  renderHook(() =>
    useActions(
      { ...decisionHandlers({ advance: () => {}, atLast: () => false }), "app.shortcuts": later },
      { layer: "view" },
    ),
  );
  photos.moveTo(undefined);
  await photos.show({ ...QUERY, sort: "filename", descending: false });
  vi.mocked(toast).mockClear();
  photos.moveTo(250);
  expect(photos.awaitsCurrent).toBe(true);
  fireEvent.keyDown(document.body, { key: "p" });
  fireEvent.keyDown(document.body, { key: "?" });
  expect(later).not.toHaveBeenCalled();

  answer();
  await vi.waitFor(() => expect(later).toHaveBeenCalledOnce());
  await decisions.flush();
  expect(written).toEqual([]);
  expect(toast).toHaveBeenCalledWith(expect.objectContaining({ key: "row-lacking" }));
});

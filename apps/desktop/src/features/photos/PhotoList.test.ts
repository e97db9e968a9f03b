import { expect, test, vi } from "vitest";
import type { GridPhotoDto, GridSnapshotDto, SetCullResult } from "@/ipc";
import { range } from "@/lib/numbers";
import { ALL_PHOTOS, fakeNative, nativeError } from "@/testing/native";
import { DecisionWriter } from "./DecisionWriter";
import { type Between, type Fits, PhotoList } from "./PhotoList";
import { Selection } from "./Selection";

interface Options {
  fits?: Fits;
  between?: Between;
  /** Called as the catalog answers a snapshot, before the page has read any of its rows. */
  whilePreparing?: () => void;
}

/**
 * A catalog whose photos are numbered from 1, all undecided. Every change expires the snapshot,
 * and a decision takes its photos out of it, as a filter of undecided photos does.
 */
async function setUp(count: number, { fits, between, whilePreparing }: Options = {}) {
  let ids = range(1, count).map(String);
  let token = 1;
  function slice(request: { token: string; offset: number; limit: number }) {
    if (request.token !== String(token)) throw nativeError("grid_snapshot_expired");
    return ids.slice(request.offset, request.offset + request.limit);
  }
  function change(edit: (ids: string[]) => string[]) {
    ids = edit(ids);
    token++;
  }
  const native = fakeNative({
    catalog_grid_prepare: () => {
      const info = { token: `${token}`, order_key: `${token}`, count: `${ids.length}` };
      whilePreparing?.();
      return info as GridSnapshotDto;
    },
    catalog_grid_window: ({ request }) => slice(request).map((id) => ({ id }) as GridPhotoDto),
    catalog_grid_index_page: ({ request }) => ({ ids: slice(request), sections: [] }),
    catalog_grid_resolve: ({ request: { id, old_position } }) => {
      const position = ids.includes(id) ? `${ids.indexOf(id)}` : (old_position ?? null);
      return { id, position, canonical_id: id, exact: true };
    },
    catalog_set_cull: ({ request }) => {
      change((all) => all.filter((id) => !request.image_ids.includes(id)));
      return { changed: true, operation_id: null } as SetCullResult;
    },
  });
  const list = new PhotoList(fits, between);
  await list.show(ALL_PHOTOS);
  return { list, selection: new Selection(list, () => {}), native, change };
}

test("only the rows in view are read, however many there are", async () => {
  const { list, native } = await setUp(500_000);
  list.look([250_010, 250_060]);
  await vi.waitFor(() => expect(list.at(250_060)?.id).toBe("250061"));
  const offsets = native.callsOf("catalog_grid_window").map((call) => call.request.offset);
  expect(offsets).toEqual([0, 250_000]);
});

test("the cursor keeps its photo when it moves while the order changes", async () => {
  const { list, change } = await setUp(300);
  list.moveTo(10);
  change((ids) => [...range(1001, 1500).map(String), ...ids]);
  const refreshing = list.refresh();
  for (const position of range(11, 40)) {
    await Promise.resolve();
    list.moveTo((list.cursor ?? 0) + 1);
    expect(list.current?.id).toBe(String(position + 1));
  }
  await refreshing;
  expect([list.cursor, list.current?.id]).toEqual([540, "41"]);
});

test("an expired snapshot is replaced without an error", async () => {
  const { list, change } = await setUp(1000);
  change((ids) => ids.slice(1));
  list.look([700, 720]);
  await vi.waitFor(() => expect(list.at(700)?.id).toBe("702"));
  expect(list.error).toBeUndefined();
});

test("an action waits for a range that is still being read", async () => {
  const { selection } = await setUp(3000);
  selection.only(5);
  selection.extendTo(2004);
  const ids = await new Promise<string[]>((resolve) => selection.use(resolve));
  expect([ids.length, ids[0], ids.at(-1)]).toEqual([2000, "6", "2005"]);
});

test("marks survive an import, but not photos leaving the view", async () => {
  const { list, selection, change } = await setUp(10);
  selection.only(0);
  selection.toggle(4);
  change((ids) => ["99", ...ids]);
  await list.refresh();
  expect(selection.ids).toEqual(["1", "5"]);

  // Photos that leave while more arrive, as marked ones decided away from a view an import feeds.
  change((ids) => [...ids.filter((id) => id !== "5"), "100", "101"]);
  await list.refresh();
  await expect(new Promise((resolve) => selection.use(resolve))).resolves.toEqual(["1"]);
  change((ids) => [...ids.filter((id) => id !== "1"), "102"]);
  await list.refresh();
  await expect(new Promise((resolve) => selection.use(resolve))).resolves.toEqual([
    list.current?.id,
  ]);
  expect(selection.marked).toBeUndefined();

  change((ids) => ids.filter((id) => id !== "2"));
  await list.refresh();
  expect(selection.ids).toEqual([list.current?.id]);
});

test("a photo that no longer fits leaves at once, and the cursor stays on the one that followed", async () => {
  const gone = new Set<string>();
  const { list, selection, change } = await setUp(3000, { fits: (photo) => !gone.has(photo.id) });
  list.moveTo(150);
  await vi.waitFor(() => expect(list.current?.id).toBe("151"));
  gone.add("151").add("10");
  list.leaveUnfitting();
  const seen = () => [list.count, list.cursor, list.current?.id, list.at(9)?.id];
  expect(seen()).toEqual([2998, 149, "152", "11"]);
  const ids = (await list.snapshot?.ids([0, 2997])) ?? [];
  expect([ids.length, ids.includes("151"), ids.at(-1)]).toEqual([2998, false, "3000"]);

  // A snapshot read before the catalog heard of it still leaves the photo out.
  await list.refresh();
  expect(seen()).toEqual([2998, 149, "152", "11"]);
  selection.only(149);
  selection.extendTo(150);
  await vi.waitFor(() => expect(selection.ids).toEqual(["152", "153"]));

  // Once one fits again, as when its decision is given up, it comes back.
  gone.delete("10");
  list.leaveUnfitting();
  await vi.waitFor(() => expect(seen()).toEqual([2999, 151, "153", "10"]));

  change((all) => all.filter((id) => !gone.has(id)));
  await list.refresh();
  expect(seen()).toEqual([2999, 151, "153", "10"]);

  // A row read later, of a photo that a decision took out meanwhile, leaves it out too.
  gone.add("2601");
  list.look([2590, 2610]);
  await vi.waitFor(() => expect(list.at(2599)?.id).toBe("2602"));
  expect(seen()).toEqual([2998, 151, "153", "10"]);
});

test("decisions made while a new snapshot is read wait for its reads, rather than refuse them", async () => {
  const writer = new DecisionWriter({ landed() {}, refused() {} });
  const decided: string[] = [];
  // The user goes on culling while the catalog answers: every key decides the photo shown, which
  // leaves, and a decision written at once would replace the snapshot before its rows are read.
  const cullOn = () => {
    const { current } = list;
    if (!current || decided.length === 20) return;
    decided.push(current.id);
    writer.decide([current.id], "pick", null);
  };
  let culling = false;
  const { list } = await setUp(3000, {
    fits: (photo) => writer.cullOf(photo) === "unflagged",
    between: (reads) => writer.between(reads),
    whilePreparing: () => culling && cullOn(),
  });
  writer.subscribe(() => list.leaveUnfitting());
  list.moveTo(0);
  culling = true;
  await list.refresh();
  await writer.flush();

  expect(list.error).toBeUndefined();
  expect(decided).toEqual(range(1, decided.length).map(String));
  expect([list.count, list.current?.id]).toEqual([3000 - decided.length, `${decided.length + 1}`]);
  // The rows beyond those read before can be read, since the list has a snapshot that is current.
  culling = false;
  list.moveTo(1500);
  await vi.waitFor(() => expect(list.current?.id).toBe(`${1500 + decided.length + 1}`));
  expect(list.error).toBeUndefined();
});

test("a decision takes its photo out by the filter chosen last, before the catalog has answered", async () => {
  const picked = new Set<string>();
  const { list } = await setUp(300, {
    fits: (photo, query) => query.cull === null || !picked.has(photo.id),
  });
  list.moveTo(0);
  await vi.waitFor(() => expect(list.current?.id).toBe("1"));
  // The user shows only undecided photos and picks the one shown at once.
  const filtering = list.show({ ...ALL_PHOTOS, cull: 0 });
  picked.add("1");
  list.leaveUnfitting();
  expect([list.count, list.current?.id]).toEqual([299, "2"]);
  await filtering;
  expect([list.count, list.current?.id]).toEqual([299, "2"]);
});

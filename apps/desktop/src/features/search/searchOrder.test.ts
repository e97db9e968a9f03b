import { expect, test, vi } from "vitest";
import { heardRevision, noteRevision } from "@/features/library/catalog";
import { decisions } from "@/features/photos/decisions";
import { PhotoList } from "@/features/photos/PhotoList";
import { Selection } from "@/features/photos/Selection";
import {
  type ArgsOf,
  errorCode,
  type GridPhotoDto,
  type QueryDescriptor,
  type SearchPage,
  type SetCullResult,
} from "@/ipc";
import { range } from "@/lib/numbers";
import { ALL_PHOTOS, fakeNative } from "@/testing/native";
import { currentGeneration } from "./generation";
import { countsArrived, searchCounting, searchOrder, searchUncounted } from "./searchOrder";

/** The pages of a search that finds the photos 1 to `found`, in that order. */
function pagesUpTo(found: number) {
  return ({ after, limit }: ArgsOf<"catalog_search_grid_page">) => {
    const from = after ? Number(after.logical_id) : 0;
    const ids = range(from + 1, Math.min(found, from + limit)).map(String);
    const last = ids.at(-1);
    const more = last !== undefined && Number(last) < found;
    return {
      rows: ids.map((logical_id) => ({ logical_id })),
      next_cursor: more ? { logical_id: last } : null,
    } as SearchPage;
  };
}

/** A search that finds `found` photos, whose counts come only when `release` is called. */
function setUp(found: number, countsFail = false, staleUpTo = 0) {
  let release = () => {};
  const counted = new Promise<void>((resolve) => {
    release = resolve;
  });
  const native = fakeNative({
    catalog_search_prepare: ({ request }) => {
      if (request.generation <= staleUpTo)
        throw { error: { code: "search_stale" }, event_id: null };
      return { generation: request.generation, catalog_revision: "7", hints: [] } as never;
    },
    catalog_search_grid_page: pagesUpTo(found),
    catalog_search_exact_count: async ({ descriptor }: { descriptor: QueryDescriptor }) => {
      await counted;
      if (countsFail) throw { error: { code: "query_failed", message: "failed" }, event_id: null };
      return { count: descriptor.cull_effective === 1 ? "100" : `${found - 100}` } as never;
    },
    catalog_search_grid_window: ({ ids }) => ids.map((id) => ({ id, cull: 0 }) as GridPhotoDto),
  });
  return { native, release };
}

test("a broad search is listed before it is counted, and counted once", async () => {
  const { native, release } = setUp(2000);
  const search = { text: "img", sort: "relevance" } as const;
  const first = await searchOrder(ALL_PHOTOS, search);
  expect(first.info.count).toBe("500");
  expect(searchCounting.get()).toBe(true);

  const arrived = new Promise<void>((resolve) => countsArrived.subscribe(resolve));
  release();
  await arrived;
  const counted = await searchOrder(ALL_PHOTOS, search);
  expect(counted.info.count).toBe(String(3 * 1900 + 100));
  expect(searchCounting.get()).toBe(false);
  expect(native.callsOf("catalog_search_exact_count")).toHaveLength(4);
});

test("select all during a broad search's first count selects every result, and so does invert", async () => {
  setUp(2000);
  const list = new PhotoList();
  const selection = new Selection(list, () => {});
  await list.show({ ...ALL_PHOTOS, search: { text: "img", sort: "relevance" } });
  expect([list.count, searchCounting.get()]).toEqual([500, true]);

  selection.all();
  const selected = new Promise<string[]>((resolve) => selection.use(resolve));
  expect(await selected).toHaveLength(2000);
  // All but the photo under the cursor.
  selection.only(0);
  selection.invert();
  expect(await new Promise<string[]>((resolve) => selection.use(resolve))).toHaveLength(1999);
});

test("a narrow search waits for its counts", async () => {
  const { release } = setUp(300);
  setTimeout(release, 10);
  const order = await searchOrder(ALL_PHOTOS, { text: "beach", sort: "newest" });
  expect(order.info.count).toBe(String(3 * 200 + 100));
  expect(searchCounting.get()).toBe(false);
});

test("a search whose count fails is counted by its ids, and not counted again and again", async () => {
  const { native, release } = setUp(1234, true);
  const search = { text: "dsc", sort: "relevance" } as const;
  expect((await searchOrder(ALL_PHOTOS, search)).info.count).toBe("500");
  const arrived = new Promise<void>((resolve) => countsArrived.subscribe(resolve));
  release();
  await arrived;
  const again = await searchOrder(ALL_PHOTOS, search);
  const state = [again.info.count, searchUncounted.get(), searchCounting.get()];
  expect(state).toEqual(["1234", true, false]);
  await searchOrder(ALL_PHOTOS, search);
  expect(native.callsOf("catalog_search_exact_count")).toHaveLength(4);
});

test("a search refused as stale is asked again a bounded number of times", async () => {
  // The native side has seen higher numbers than this page, whose storage was lost.
  sessionStorage.clear();
  const { release } = setUp(10, false, 70_000);
  release();
  const list = new PhotoList();
  const search = { text: "dsc", sort: "relevance" } as const;
  await list.show({ ...ALL_PHOTOS, search });
  expect(list.error).toBeUndefined();
  expect(currentGeneration()).toBeGreaterThan(70_000);

  const { native } = setUp(10, false, Number.POSITIVE_INFINITY);
  await list.refresh();
  expect(errorCode(list.error)).toBe("search_stale");
  expect(native.callsOf("catalog_search_prepare").length).toBeLessThan(100);
});

test("a decision far down a broad search keeps the cursor on its photo while the search is counted again", async () => {
  const found = 3000;
  let revision = 7;
  let counting: Promise<void> = Promise.resolve();
  fakeNative({
    catalog_search_prepare: ({ request }) =>
      ({ generation: request.generation, catalog_revision: `${revision}`, hints: [] }) as never,
    catalog_search_grid_page: pagesUpTo(found),
    catalog_search_exact_count: async ({ descriptor }: { descriptor: QueryDescriptor }) => {
      await counting;
      return { count: descriptor.cull_effective === 0 ? `${found}` : "0" } as never;
    },
    catalog_search_grid_window: ({ ids }) => ids.map((id) => ({ id, cull: 0 }) as GridPhotoDto),
  });
  const list = new PhotoList();
  await list.show({ ...ALL_PHOTOS, search: { text: "img", sort: "newest" } });
  expect(list.count).toBe(found);
  list.moveTo(2200);
  await vi.waitFor(() => expect(list.current?.id).toBe("2201"));

  // Each decision is a new revision, whose counts take longer than the first page.
  counting = new Promise(() => {});
  for (const next of [2201, 2202, 2203]) {
    revision++;
    list.moveTo(next);
    await list.refresh();
    expect([list.cursor, list.current?.id]).toEqual([next, String(next + 1)]);
  }
});

test("after a decision a search reads again only from the first place that it may have changed", async () => {
  let revision = 7;
  let announced = 0;
  let decided = new Set<string>();
  const native = fakeNative({
    catalog_search_prepare: ({ request }) =>
      ({ generation: request.generation, catalog_revision: `${revision}`, hints: [] }) as never,
    catalog_search_grid_page: ({ descriptor, after, limit }) => {
      if (after && after.catalog_revision !== descriptor.catalog_revision) throw "stale";
      const shown = range(1, 3000)
        .map(String)
        .filter((id) => descriptor.cull_effective === null || !decided.has(id));
      const from = after ? shown.indexOf(after.logical_id) + 1 : 0;
      const ids = shown.slice(from, from + limit);
      const last = ids.at(-1);
      return {
        rows: ids.map((logical_id) => ({ logical_id, tier: 0, sort_key: logical_id })),
        next_cursor:
          last && last !== shown.at(-1)
            ? {
                logical_id: last,
                catalog_revision: descriptor.catalog_revision,
                index_available: true,
              }
            : null,
      } as SearchPage;
    },
    catalog_search_exact_count: ({ descriptor }: { descriptor: QueryDescriptor }) => {
      const counts = [3000 - decided.size, decided.size, 0, 0];
      return { count: `${counts[descriptor.cull_effective ?? 0]}` } as never;
    },
    catalog_search_grid_window: ({ ids }) => ids.map((id) => ({ id, cull: 0 }) as GridPhotoDto),
    catalog_set_cull: ({ request }) => {
      // The catalog counts its own revisions, and the application those that it announced.
      revision++;
      announced++;
      decided = new Set([...decided, ...request.image_ids]);
      const result = { changed: true, action: "cull", revision: `${announced}` };
      return { ...result, affected_ids: request.image_ids } as unknown as SetCullResult;
    },
  });
  const list = new PhotoList();
  const readFrom = async (edit: () => Promise<void>) => {
    const before = native.callsOf("catalog_search_grid_page").length;
    await edit();
    return native
      .callsOf("catalog_search_grid_page")
      .slice(before)
      .map((call) => call.after?.logical_id ?? null);
  };
  const search = { text: "img", sort: "newest" } as const;

  // Unfiltered, a decision moves nothing, and nothing is read again.
  await list.show({ ...ALL_PHOTOS, search });
  list.moveTo(2200);
  await vi.waitFor(() => expect(list.current?.id).toBe("2201"));
  expect(
    await readFrom(async () => {
      decisions.decide(["2201"], "pick", null);
      await decisions.flush();
      await list.refresh();
    }),
  ).toEqual([]);
  expect(list.current?.id).toBe("2201");

  // A change that was no decision of the page's own may have moved anything.
  noteRevision(String(++announced));
  expect((await readFrom(() => list.refresh())).at(0)).toBeNull();

  // Among the unflagged, the decided photo leaves, and reading goes on from the photo before it.
  await list.show({ ...ALL_PHOTOS, cull: 0, search });
  list.moveTo(2300);
  await vi.waitFor(() => expect(list.current?.id).toBe("2302"));
  expect(
    await readFrom(async () => {
      decisions.decide(["2302"], "reject", null);
      await decisions.flush();
      await list.refresh();
    }),
  ).toEqual(["2301"]);
  expect(list.current?.id).toBe("2303");
});

test("a search after one that found nothing reads its own results", async () => {
  const found: Record<string, number> = { "camera:nikon": 3, zzzz: 0, "camera:canon": 2 };
  let searched = "";
  let revision = 7;
  fakeNative({
    catalog_search_prepare: ({ request }) => {
      searched = request.query_text;
      const catalog_revision = `${revision}`;
      return { generation: request.generation, catalog_revision, hints: [] } as never;
    },
    catalog_search_grid_page: (args) => pagesUpTo(found[searched] ?? 0)(args),
    catalog_search_exact_count: ({ descriptor }: { descriptor: QueryDescriptor }) =>
      ({ count: descriptor.cull_effective === 0 ? `${found[searched]}` : "0" }) as never,
    catalog_search_grid_window: ({ ids }) => ids.map((id) => ({ id, cull: 0 }) as GridPhotoDto),
  });
  const list = new PhotoList();
  const shown = async (text: string) => {
    await list.show({ ...ALL_PHOTOS, search: { text, sort: "newest" } });
    return range(0, list.count - 1).map((at) => list.at(at)?.id);
  };
  // The same search again, and another, each after the empty one.
  for (const [text, ids] of [
    ["camera:nikon", ["1", "2", "3"]],
    ["zzzz", []],
    ["camera:nikon", ["1", "2", "3"]],
    ["zzzz", []],
    ["camera:canon", ["1", "2"]],
  ] as const)
    expect(await shown(text), text).toEqual(ids);

  // An import brings a photo in: the empty reading is no longer the whole of it.
  await shown("zzzz");
  found.zzzz = 1;
  revision++;
  noteRevision(String(BigInt(heardRevision()) + 1n));
  await list.refresh();
  expect(list.at(0)?.id).toBe("1");
});

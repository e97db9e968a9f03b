import { expect, test } from "vitest";
import { PhotoList } from "@/features/photos/PhotoList";
import { errorCode, type QueryDescriptor, type SearchPage } from "@/ipc";
import { range } from "@/lib/numbers";
import { ALL_PHOTOS, fakeNative } from "@/testing/native";
import { currentGeneration } from "./generation";
import { countsArrived, searchCounting, searchOrder, searchUncounted } from "./searchOrder";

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
    catalog_search_grid_page: ({ after, limit }) => {
      const from = after ? Number(after.logical_id) : 0;
      const ids = range(from + 1, Math.min(found, from + limit)).map(String);
      const last = ids.at(-1);
      const more = last !== undefined && Number(last) < found;
      return {
        rows: ids.map((logical_id) => ({ logical_id })),
        next_cursor: more ? { logical_id: last } : null,
      } as SearchPage;
    },
    catalog_search_exact_count: async ({ descriptor }: { descriptor: QueryDescriptor }) => {
      await counted;
      if (countsFail) throw { error: { code: "query_failed", message: "failed" }, event_id: null };
      return { count: descriptor.cull_effective === 1 ? "100" : `${found - 100}` } as never;
    },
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

import { expect, test } from "vitest";
import type { QueryDescriptor, SearchPage } from "@/ipc";
import { range } from "@/lib/numbers";
import { ALL_PHOTOS, fakeNative } from "@/testing/native";
import { countsArrived, searchCounting, searchOrder } from "./searchOrder";

/** A search that finds `found` photos, whose counts come only when `release` is called. */
function setUp(found: number) {
  let release = () => {};
  const counted = new Promise<void>((resolve) => {
    release = resolve;
  });
  const native = fakeNative({
    catalog_search_prepare: ({ request }) =>
      ({ generation: request.generation, catalog_revision: "7", hints: [] }) as never,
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

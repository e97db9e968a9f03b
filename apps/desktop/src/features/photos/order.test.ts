import { expect, test } from "vitest";
import type { GridSectionDto, GridSnapshotDto } from "@/ipc";
import { range } from "@/lib/numbers";
import { ALL_PHOTOS, fakeNative } from "@/testing/native";
import { gridOrder } from "./order";

test("a grid's sections come in order, however their pages are answered", async () => {
  const sections = range(0, 1000).map((at) => ({ id: `section-${at}` }) as GridSectionDto);
  const native = fakeNative({
    catalog_grid_prepare: () => ({ token: "1", section_count: "1001" }) as GridSnapshotDto,
    // The later pages are answered first.
    catalog_grid_index_page: async ({ request: { offset, limit } }) => {
      await new Promise((resolve) => setTimeout(resolve, 30 - offset / 50));
      return { ids: [], sections: sections.slice(offset, offset + limit) };
    },
  });
  const order = await gridOrder(ALL_PHOTOS);
  expect((await order.sections()).map((section) => section.id)).toEqual(
    sections.map((section) => section.id),
  );
  expect(native.callsOf("catalog_grid_index_page").map(({ request }) => request.offset)).toEqual([
    0, 500, 1000,
  ]);
});

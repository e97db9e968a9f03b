import { expect, test } from "vitest";
import { photos } from "@/features/photos/view";
import type { GridPhotoDto, GridSnapshotDto, PassProgressDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { startPass } from "./pass";

// Six photos taken in the order of their numbers, shown by file name, descending.
const SHOWN = ["6", "5", "4", "3", "2", "1"];

function catalog(unvisited: string[]) {
  const slice = ({ offset, limit }: { offset: number; limit: number }) =>
    SHOWN.slice(offset, offset + limit);
  const progress = { pass_id: "p", shoot_id: "1", scope: "all", eligible: 6 } as PassProgressDto;
  return fakeNative({
    catalog_grid_prepare: () =>
      ({ token: "1", order_key: "1", count: "6", counts: ["6", "0", "0", "0"] }) as GridSnapshotDto,
    catalog_grid_window: ({ request }) =>
      slice(request).map((id) => ({ id, source_id: id, cull: 0 }) as GridPhotoDto),
    catalog_grid_index_page: ({ request }) => ({ ids: slice(request), sections: [] }),
    catalog_grid_resolve: ({ request: { id } }) => ({
      id,
      position: `${SHOWN.indexOf(id)}`,
      canonical_id: id,
      exact: true,
    }),
    cull_pass_active: () => null,
    cull_pass_start: () => progress,
    cull_pass_check: () => ({
      kind: "incomplete",
      remaining: unvisited.length,
      first_unvisited: [...unvisited].sort()[0] ?? null,
    }),
    cull_pass_unvisited_ids: () => unvisited,
  });
}

test.each([
  ["a new pass opens at the first photo shown", ["1", "2", "3", "4", "5", "6"], "6"],
  ["a pass taken up again opens at the first shown of those not yet seen", ["1", "2", "4"], "4"],
])("%s, not at the first taken", async (_, unvisited, first) => {
  catalog(unvisited);
  await photos.show({
    shoot_uid: null,
    cull: null,
    hide_rejects: false,
    sort: "filename",
    descending: true,
  });
  await startPass("1", "all", "manual");
  expect(photos.current?.id).toBe(first);
});

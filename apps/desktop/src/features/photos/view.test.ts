import { expect, test, vi } from "vitest";
import type { GridPhotoDto, GridSnapshotDto, SetCullResult } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { decisions } from "./decisions";
import { CULLS } from "./photo";
import { cullCounts, photos } from "./view";

const QUERY = { shoot_uid: null, cull: null, hide_rejects: false, sort: "capture" } as const;

/** Three photos: 1 and 2 undecided, 3 a pick. A decision is written only when `land` is called. */
function setUp() {
  const culls = new Map([
    ["1", 0],
    ["2", 0],
    ["3", 1],
  ]);
  const writes: (() => void)[] = [];
  const counts = () =>
    CULLS.map((_, at) => `${[...culls.values()].filter((c) => c === at).length}`);
  fakeNative({
    catalog_grid_prepare: () =>
      ({ token: "1", order_key: "1", count: "3", counts: counts() }) as GridSnapshotDto,
    catalog_grid_window: () => [...culls].map(([id, cull]) => ({ id, cull }) as GridPhotoDto),
    catalog_grid_index_page: () => ({ ids: [...culls.keys()], sections: [] }),
    catalog_set_cull: ({ request }) =>
      new Promise<SetCullResult>((done) =>
        writes.push(() => {
          for (const id of request.image_ids) culls.set(id, CULLS.indexOf(request.cull));
          done({ changed: true, operation_id: null } as SetCullResult);
        }),
      ),
  });
  return { land: () => writes.shift()?.() };
}

test("the counts follow a decision before it is written, and count it once after", async () => {
  const { land } = setUp();
  await photos.show({ ...QUERY, descending: false });
  photos.moveTo(0);
  await vi.waitFor(() => expect(photos.current?.id).toBe("1"));
  const shown = () => {
    const { unflagged, pick, maybe, reject, all } = cullCounts();
    return [unflagged, pick, maybe, reject, all];
  };
  expect(shown()).toEqual([2, 1, 0, 0, 3]);

  decisions.decide(["1"], "reject", null);
  // The catalog is read again after the first decision and before the second has been written.
  const refreshing = photos.refresh();
  decisions.decide(["3"], "maybe", null);
  expect(shown()).toEqual([1, 0, 1, 1, 3]);

  land();
  await refreshing;
  expect(decisions.count()).toBe(1);
  expect(shown()).toEqual([1, 0, 1, 1, 3]);

  land();
  await decisions.flush();
  await photos.refresh();
  expect(shown()).toEqual([1, 0, 1, 1, 3]);
});

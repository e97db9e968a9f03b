import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { ALL_PHOTOS as LIBRARY, navigation } from "@/features/library/navigation";
import { photos } from "@/features/photos/view";
import { type GridSnapshotDto, queryClient, type ShootDto, type ShootsPageDto } from "@/ipc";
import { ALL_PHOTOS, fakeNative } from "@/testing/native";
import { Header } from "./Header";

const shoot = {
  id: "s1",
  name: "Wedding",
  photo_count: "81",
  cull: { kind: "not_started" },
  shoot_date: null,
} as ShootDto;

/** A library of one shoot, whose 81 photos hold 2 rejects. */
function setUp() {
  fakeNative({
    shoots_list_page: () =>
      ({
        shoots: [shoot],
        next_cursor: null,
        total: "1",
        library_photo_count: "81",
      }) as ShootsPageDto,
    catalog_grid_prepare: ({ query }) =>
      ({
        token: "1",
        order_key: "1",
        count: query.hide_rejects ? "79" : "81",
        counts: ["79", "0", "0", "2"],
      }) as GridSnapshotDto,
    catalog_grid_index_page: () => ({ ids: [], sections: [] }),
    catalog_grid_window: () => [],
  });
  queryClient.clear();
  render(
    <QueryClientProvider client={queryClient}>
      <Header />
    </QueryClientProvider>,
  );
}

test.each([
  ["All photos, rejects hidden", "81 photos · 2 rejects hidden · 1 shoot", null, true],
  ["All photos, rejects shown", "81 photos · 1 shoot", null, false],
  ["a shoot, rejects hidden", "81 photos · 2 rejects hidden · Not culled", "s1", true],
  // Until the grid has the shoot's photos, it knows nothing of what it hides there.
  ["a shoot, the grid still of All photos", "81 photos · Not culled", "s1", "library"],
])("%s: the header says %j", async (_, words, shootId, hide) => {
  setUp();
  act(() => navigation.go(shootId ? { kind: "shoot", shootId } : LIBRARY));
  const shoot_uid = hide === "library" ? null : shootId;
  await act(() => photos.show({ ...ALL_PHOTOS, shoot_uid, hide_rejects: hide !== false }));
  expect(await screen.findByText(words)).toBeTruthy();
});

import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { navigation } from "@/features/library/navigation";
import { photos } from "@/features/photos/view";
import { uncheckedShoot } from "@/features/sidebar/rememberedShoot";
import { type GridSnapshotDto, queryClient } from "@/ipc";
import { ALL_PHOTOS, fakeNative } from "@/testing/native";
import { GridScreen } from "./GridScreen";

// After a switch the page opens on the shoot that the window was last on, which may be of the other
// library: until the listing of shoots has told whether this one holds it, its lack of photos is no
// sign that it is empty.
test("a remembered shoot is called empty only once the library is known to hold it", async () => {
  fakeNative({
    catalog_grid_prepare: () =>
      ({ token: "1", order_key: "1", count: "0", counts: ["0", "0", "0", "0"] }) as GridSnapshotDto,
    catalog_grid_index_page: () => ({ ids: [], sections: [] }),
    catalog_grid_window: () => [],
  });
  queryClient.clear();
  act(() => {
    navigation.begin({ kind: "shoot", shootId: "fjord" });
    uncheckedShoot.set("fjord");
  });
  render(
    <QueryClientProvider client={queryClient}>
      <GridScreen />
    </QueryClientProvider>,
  );
  await act(() => photos.show({ ...ALL_PHOTOS, shoot_uid: "fjord" }));
  expect(screen.queryByText("This shoot is empty")).toBeNull();
  expect(screen.getByText("Reading photos…")).toBeTruthy();

  act(() => uncheckedShoot.set(null));
  expect(await screen.findByText("This shoot is empty")).toBeTruthy();
});

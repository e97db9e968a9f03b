import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { useFolders } from "@/features/folders/folders";
import { useShoots } from "@/features/shoots/queries";
import { queryClient, type RootListDto, type ShootsPageDto } from "@/ipc";
import { emit, fakeNative } from "@/testing/native";
import { useCatalogChanges } from "./catalog";

function Window() {
  useCatalogChanges();
  useShoots();
  useFolders();
  return null;
}

test("the folders' counts are read again when photos may have come or gone, not after decisions", async () => {
  const native = fakeNative({
    shoots_list_page: () =>
      ({ shoots: [], next_cursor: null, total: "0", library_photo_count: "0" }) as ShootsPageDto,
    catalog_list_roots: () => [] as RootListDto[],
  });
  queryClient.clear();
  render(
    <QueryClientProvider client={queryClient}>
      <Window />
    </QueryClientProvider>,
  );
  const asked = () => [
    native.callsOf("shoots_list_page").length,
    native.callsOf("catalog_list_roots").length,
  ];
  await vi.waitFor(() => expect(asked()).toEqual([1, 1]));

  await emit("catalog-changed", { catalog_id: "main", revision: "1", decisions_only: true });
  await vi.waitFor(() => expect(asked()).toEqual([2, 1]));
  await emit("catalog-changed", { catalog_id: "main", revision: "2", decisions_only: false });
  await vi.waitFor(() => expect(asked()).toEqual([3, 2]));
  window.dispatchEvent(new Event("focus"));
  await vi.waitFor(() => expect(asked()).toEqual([4, 3]));
});

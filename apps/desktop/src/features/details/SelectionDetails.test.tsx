import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { noteCatalogChange } from "@/features/library/catalog";
import { decisions } from "@/features/photos/decisions";
import { queryClient, type SelectionDetailsDto, type SetCullResult } from "@/ipc";
import { range } from "@/lib/numbers";
import { fakeNative } from "@/testing/native";
import { SelectionDetails } from "./SelectionDetails";

const devices = { names: [], some_missing: false };

test("a selection is summed once, kept through a decision on all of it, and summed again after any other change", async () => {
  const ids = range(1, 2_500).map(String);
  const native = fakeNative({
    catalog_selection_details: () =>
      ({
        count: "2500",
        bytes: "0",
        picks: "0",
        maybes: "0",
        rejects: "500",
        unflagged: "2000",
        captured_from: null,
        captured_to: null,
        cameras: devices,
        lenses: devices,
      }) as SelectionDetailsDto,
    catalog_set_cull: () => {
      // As the native side does, the change is announced before the call answers.
      noteCatalogChange();
      return { changed: true, operation_id: null, affected_ids: [] } as unknown as SetCullResult;
    },
  });
  const sums = () => native.callsOf("catalog_selection_details").length;
  render(
    <QueryClientProvider client={queryClient}>
      <SelectionDetails ids={new Set(ids)} />
    </QueryClientProvider>,
  );
  await screen.findByText("2,500 photos selected");
  const picks = () => screen.getByText("Picks").nextSibling?.textContent;

  decisions.decide(ids, "pick", null);
  await vi.waitFor(() => expect(picks()).toBe("2,500"));
  await decisions.flush();
  await new Promise((resolve) => setTimeout(resolve, 700));
  expect([sums(), picks()]).toEqual([1, "2,500"]);

  // Part of the selection, or a change from elsewhere, cannot be worked out here.
  decisions.decide(ids.slice(1), "reject", null);
  await vi.waitFor(() => expect(sums()).toBe(2), { timeout: 2000 });
  noteCatalogChange();
  await vi.waitFor(() => expect(sums()).toBe(3), { timeout: 2000 });
});

import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { noteCatalogChange } from "@/features/library/catalog";
import { decisions } from "@/features/photos/decisions";
import { queryClient, type SelectionDetailsDto, type SetCullResult } from "@/ipc";
import { range } from "@/lib/numbers";
import { fakeNative, nativeError } from "@/testing/native";
import { SelectionDetails } from "./SelectionDetails";

const devices = { names: [], some_missing: false };

test("a selection is summed once, kept through a decision on all of it, and summed again after any other change", async () => {
  const ids = range(1, 2_500).map(String);
  let kept = true;
  const native = fakeNative({
    catalog_selection_details: ({ request }) => {
      if (request.ids.length === 0 && !kept) throw nativeError("selection_unknown");
      return {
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
      } as SelectionDetailsDto;
    },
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
  // The ids go once; each sum after that names them, and one that is no longer kept sends them.
  const sent = () => native.callsOf("catalog_selection_details").map(({ request }) => request);
  expect(sent().map((request) => request.ids.length)).toEqual([2_500, 0, 0]);
  expect(new Set(sent().map((request) => request.selection)).size).toBe(1);
  kept = false;
  noteCatalogChange();
  await vi.waitFor(() => expect(sums()).toBe(5), { timeout: 2000 });
  expect(sent().map((request) => request.ids.length)).toEqual([2_500, 0, 0, 0, 2_500]);
});

/** A catalog of `size` photos, all rejects until decided otherwise, whose sums can be held back. */
function catalogOf(size: number) {
  let picks = 0;
  let writes = true;
  const held: (() => void)[] = [];
  const sum = () =>
    ({
      count: String(size),
      bytes: "0",
      picks: String(picks),
      maybes: "0",
      rejects: String(size - picks),
      unflagged: "0",
      captured_from: null,
      captured_to: null,
      cameras: devices,
      lenses: devices,
    }) as SelectionDetailsDto;
  const native = fakeNative({
    // The reader's transaction begins at the call, so a held answer keeps what was then.
    catalog_selection_details: () => {
      const then = sum();
      return new Promise((resolve) => held.push(() => resolve(then)));
    },
    catalog_set_cull: () => {
      if (!writes) throw nativeError("io_error", "The disk did not answer.");
      picks = size;
      noteCatalogChange();
      return { changed: true, operation_id: null, affected_ids: [] } as unknown as SetCullResult;
    },
  });
  return {
    sums: () => native.callsOf("catalog_selection_details").length,
    answer: () => {
      for (const resolve of held.splice(0)) resolve();
    },
    failWrites: () => (writes = false),
  };
}

function showSelection(ids: string[]) {
  render(
    <QueryClientProvider client={queryClient}>
      <SelectionDetails ids={new Set(ids)} />
    </QueryClientProvider>,
  );
  return () => screen.queryByText("Picks")?.nextSibling?.textContent;
}

test("a decision on all of a selection whose first sum is still being read sums it again once landed", async () => {
  const ids = range(1, 300).map(String);
  const catalog = catalogOf(ids.length);
  const picks = showSelection(ids);
  await vi.waitFor(() => expect(catalog.sums()).toBe(1));

  decisions.decide(ids, "pick", null);
  await decisions.flush();
  // The first sum answers with what it read before the decision.
  catalog.answer();
  await vi.waitFor(() => expect(catalog.sums()).toBe(2), { timeout: 2000 });
  catalog.answer();
  await vi.waitFor(() => expect(picks()).toBe("300"));
});

test("decisions on all of a selection that are discarded unsaved take the sum back", async () => {
  const ids = range(1, 300).map(String);
  const catalog = catalogOf(ids.length);
  const picks = showSelection(ids);
  catalog.answer();
  await screen.findByText("300 photos selected");
  expect(picks()).toBe("0");

  catalog.failWrites();
  decisions.decide(ids, "pick", null);
  await vi.waitFor(() => expect(picks()).toBe("300"));
  await decisions.flush();
  expect(decisions.failure).toBeDefined();

  await decisions.discard();
  await vi.waitFor(() => expect(catalog.sums()).toBe(2));
  catalog.answer();
  await vi.waitFor(() => expect(picks()).toBe("0"));
});

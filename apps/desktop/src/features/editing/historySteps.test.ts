import { QueryObserver } from "@tanstack/react-query";
import { expect, test, vi } from "vitest";
import type { Via } from "@/actions";
import { catalogKey } from "@/features/library/catalog";
import { photos, selection } from "@/features/photos/view";
import { type GridPhotoDto, type GridSnapshotDto, queryClient, type SetCullResult } from "@/ipc";
import { range } from "@/lib/numbers";
import { ALL_PHOTOS, fakeNative } from "@/testing/native";
import { toast } from "@/ui";
import { noteStepMadeOn, stepAndShow } from "./historySteps";
import { decisionHandlers } from "./usePhotoActions";

vi.mock("@/ui", async (original) => ({ ...(await original<object>()), toast: vi.fn() }));

const texts = () => vi.mocked(toast).mock.calls.map(([message]) => message.text);

/** A library of `count` photos whose history, like the catalog's, keeps its latest 100 steps. */
function setUp(count: number) {
  const ids = range(1, count).map(String);
  const history: string[][] = [];
  let operations = 0;
  const answer = (affected_ids: string[]) =>
    ({
      changed: true,
      operation_id: `op-${operations}`,
      affected_ids,
      can_undo: history.length > 0,
      can_redo: false,
      action: "cull",
    }) as unknown as SetCullResult;
  fakeNative({
    catalog_grid_prepare: () =>
      ({
        token: "1",
        order_key: "1",
        count: `${count}`,
        counts: [`${count}`, "0", "0", "0"],
      }) as GridSnapshotDto,
    catalog_grid_window: ({ request }) =>
      ids
        .slice(request.offset, request.offset + request.limit)
        .map((id) => ({ id, cull: 0 }) as GridPhotoDto),
    catalog_grid_index_page: ({ request }) => ({
      ids: ids.slice(request.offset, request.offset + request.limit),
      sections: [],
    }),
    catalog_set_cull: ({ request }) => {
      operations++;
      history.push(request.image_ids);
      if (history.length > 100) history.shift();
      return answer(request.image_ids);
    },
    catalog_cull_availability: () => ({ can_undo: history.length > 0, can_redo: false }),
    catalog_cull_undo: () => answer(history.pop() ?? []),
  });
  return { history };
}

const pick = () =>
  (decisionHandlers({ advance: () => {}, atLast: () => false })["cull.pick"] as (via: Via) => void)(
    "shortcut",
  );

test("an edit larger than the history says first that undo reaches only part of it, and after the undo how many stayed", async () => {
  const { history } = setUp(150_000);
  await photos.show(ALL_PHOTOS);
  selection.all();
  await vi.waitFor(() => expect(selection.size).toBe(150_000));

  pick();
  expect(texts()).toContain(
    "Only the last 100,000 of these 150,000 photos can be undone, and nothing done before them",
  );
  await vi.waitFor(() => expect(history).toHaveLength(100));

  await stepAndShow("undo", null);
  expect(texts()).toContain(
    "Undid decision of 100,000 photos; 50,000 more photos stayed as they were, too far back to undo",
  );
});

test("an edit that the history holds whole is undone without a word of warning", async () => {
  setUp(2_000);
  vi.mocked(toast).mockClear();
  await photos.show({ ...ALL_PHOTOS, descending: true });
  selection.all();
  await vi.waitFor(() => expect(selection.size).toBe(2_000));

  pick();
  await stepAndShow("undo", null);
  expect(texts()).toEqual(["Undid decision of 2,000 photos"]);
});

test("undoing a burst's K goes back to the frame it kept, as the undo of one decision goes back to it", async () => {
  const { history } = setUp(10);
  await photos.show(ALL_PHOTOS);
  selection.only(8);
  const seek = vi.spyOn(photos, "seek");
  // The frame kept, and the two rejected beside it.
  history.push(["3", "4", "5"]);
  noteStepMadeOn(["3", "4", "5"], "4");
  await stepAndShow("undo", null);
  expect(seek).toHaveBeenCalledWith("4");

  // A step of several photos made on none of them goes nowhere.
  seek.mockClear();
  history.push(["6", "7"]);
  await stepAndShow("undo", null);
  expect(seek).not.toHaveBeenCalled();
});

test("the shoots' sums are read again by the time an undo shows in the grid", async () => {
  const { history } = setUp(4);
  await photos.show(ALL_PHOTOS);
  let picks = 1;
  const observer = new QueryObserver(queryClient, {
    queryKey: catalogKey("shoots"),
    queryFn: async () => picks,
  });
  const shown: number[] = [];
  const stop = observer.subscribe(({ data }) => data !== undefined && shown.push(data));
  await vi.waitFor(() => expect(shown).toEqual([1]));

  history.push(["1", "2", "3", "4"]);
  picks = 0;
  await stepAndShow("undo", null);
  expect(shown.at(-1)).toBe(0);
  stop();
});

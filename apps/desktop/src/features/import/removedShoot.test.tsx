import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import { shootMenu } from "@/features/shoots/commands";
import { type ImportCountsDto, type JobProgress, queryClient, type ShootDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import type { MenuItem } from "@/ui";
import { JobRows } from "./JobRows";
import { jobs } from "./jobs";
import { useImporting } from "./useImporting";

vi.mock("@/ui", async (original) => ({
  ...(await original<object>()),
  confirm: vi.fn(async () => true),
}));

afterEach(() => jobs.set(new Map()));

function LibraryScreen() {
  useImporting();
  return <JobRows />;
}

function completed(job_id: string, label: string, shoots: string[], more = {}) {
  const counts = { imported: "12", photos: "12", already_present: "0", ...more };
  const phase = {
    kind: "completed",
    attention: "1",
    counts: counts as ImportCountsDto,
    shoot_uid: null,
    shoots: shoots.map((shoot_uid) => ({ key: shoot_uid, shoot_uid })),
  };
  return { label, progress: { job_id, kind: "import", seq: "9", phase } as JobProgress };
}

const harbour = {
  id: "s1",
  name: "Harbour",
  photo_count: "12",
  availability: "online",
  cull: { kind: "not_started" },
} as ShootDto;

test("removing a shoot takes away the card of each import in place that added only to it", async () => {
  const native = fakeNative({
    import_running: () => [
      completed("in-place", "Harbour", ["s1"]),
      completed("two-shoots", "Fjord", ["s1", "s2"]),
      completed("card", "Card", ["s1"], { card: true, copy_files: "12" }),
      completed("elsewhere", "Alps", ["s3"]),
    ],
    page_listens: () => null,
    shoots_remove: () => ({ changed: true }),
    import_discard: ({ request }) => request,
  });
  render(
    <QueryClientProvider client={queryClient}>
      <LibraryScreen />
    </QueryClientProvider>,
  );
  await screen.findByText("Harbour");
  expect(screen.getAllByText("Review 1 problem")).toHaveLength(4);

  const remove = shootMenu(harbour, () => {})
    .flat()
    .find((entry): entry is MenuItem => (entry ? entry.label === "Remove from library…" : false));
  await remove?.run?.();
  await vi.waitFor(() => expect(screen.queryByText("Harbour")).toBeNull());
  expect(native.callsOf("import_discard")).toEqual([{ request: { job_id: "in-place" } }]);
  for (const kept of ["Fjord", "Card", "Alps"]) screen.getByText(kept);
});

test("a card whose shoots went before the window opened goes once the shoots are read", async () => {
  const native = fakeNative({
    import_running: () => [
      completed("gone", "Harbour", ["s1"]),
      completed("half-gone", "Fjord", ["s1", "s2"]),
      completed("card", "Card", ["s1"], { card: true, copy_files: "12" }),
    ],
    page_listens: () => null,
    shoots_list_page: ({ request }) =>
      request.cursor === null
        ? { shoots: [], next_cursor: "more", library_photo_count: "12", total: "1" }
        : {
            shoots: [{ ...harbour, id: "s2" }],
            next_cursor: null,
            library_photo_count: "12",
            total: "1",
          },
    import_discard: ({ request }) => request,
  });
  render(
    <QueryClientProvider client={queryClient}>
      <LibraryScreen />
    </QueryClientProvider>,
  );
  await vi.waitFor(() => expect(native.callsOf("import_discard")).toHaveLength(1));
  expect(native.callsOf("import_discard")).toEqual([{ request: { job_id: "gone" } }]);
  await vi.waitFor(() => expect(screen.queryByText("Harbour")).toBeNull());
  for (const kept of ["Fjord", "Card"]) screen.getByText(kept);
});

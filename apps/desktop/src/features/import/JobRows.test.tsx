import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, test, vi } from "vitest";
import { type ImportSourceDto, type JobProgress, queryClient } from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import { JobRows } from "./JobRows";
import { amendJob, jobs, loadJobs, noteProgress } from "./jobs";

function progress(seq: number, kind: string, imported = "0", more: object = {}) {
  const counts = { imported, already_present: "0", ...more };
  const phase = { kind, attention: "0", counts };
  return { job_id: "import-1", kind: "import", seq: `${seq}`, phase } as JobProgress;
}

afterEach(() => jobs.set(new Map()));

test("progress may overtake both earlier progress and the answer that names the job", () => {
  noteProgress(progress(10, "cataloguing", "512"));
  noteProgress(progress(9, "cataloguing", "256"));
  amendJob("import-1", { label: "Harbour", expected: 1024 });
  render(<JobRows />);
  expect(screen.getByRole("listitem").textContent).toBe("Harbour512 of 1,024 files");

  act(() => noteProgress(progress(11, "completed", "1024")));
  expect(screen.queryByRole("listitem")).toBeNull();
});

test("a copy shows how much of the card it has listed before it copies", () => {
  noteProgress(progress(1, "scanning", "0", { files_seen: "0" }));
  amendJob("import-1", { label: "Card" });
  render(<JobRows />);
  expect(screen.getByRole("listitem").textContent).toBe("CardLooking for photos…");
  act(() => noteProgress(progress(2, "scanning", "0", { files_seen: "2400" })));
  expect(screen.getByRole("listitem").textContent).toBe(
    "CardLooking for photos: 2,400 files found",
  );
});

test.each([
  [
    true,
    "source",
    undefined,
    "The card does not answer; the import ends when it answers or is pulled",
  ],
  [
    false,
    "source",
    undefined,
    "The drive does not answer; the import ends when it answers or is disconnected",
  ],
  [
    true,
    "destination",
    "Studio",
    "The destination drive “Studio” does not answer; the import ends when it answers or is disconnected",
  ],
  [
    true,
    "backup",
    undefined,
    "The backup drive does not answer; the import ends when it answers or is disconnected",
  ],
])(
  "an import whose drive does not answer names it and can be cancelled (card: %s, %s)",
  async (card, drive, label, text) => {
    const native = fakeNative({ import_cancel: () => ({ cancelled: true }) });
    const stuck = progress(1, "not_answering", "0", { card });
    noteProgress({ ...stuck, phase: { ...stuck.phase, drive, label } } as JobProgress);
    render(<JobRows />);
    screen.getByText(text);
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(native.callsOf("import_cancel")).toEqual([{ request: { job_id: "import-1" } }]);
  },
);

test("an import left by an earlier run can be resumed and cancelled", async () => {
  const native = fakeNative({
    import_running: () => [{ label: "Harbour", progress: progress(1, "interrupted") }],
    import_resume: () => ({ job_id: "import-1" }),
    import_status: () => progress(2, "scanning"),
  });
  await loadJobs();
  render(<JobRows />);
  screen.getByText("Import interrupted");
  await userEvent.click(screen.getByRole("button", { name: "Resume" }));
  await userEvent.click(await screen.findByRole("button", { name: "Cancel" }));
  expect(native.callsOf("import_cancel")).toEqual([{ request: { job_id: "import-1" } }]);
});

test.each([
  [
    "a walk, by what it read",
    "interrupted",
    "512",
    { already_present: "384" },
    "Interrupted: 896 files read",
  ],
  [
    "a copy, by its ledger, which a resumed run does not start again",
    "interrupted",
    "1920",
    { card: true, copy_files: "4000", copied: "2870", copy_duplicates: "10" },
    "Interrupted: 2,880 of 4,000 files in the library",
  ],
  [
    "a cancelled walk, alike",
    "cancelled",
    "0",
    { already_present: "85" },
    "Cancelled: 85 files read",
  ],
  [
    "a cancelled copy, alike",
    "cancelled",
    "3",
    { card: true, copy_files: "85", copied: "3", copy_duplicates: "5" },
    "Cancelled: 8 of 85 files in the library",
  ],
])("a stopped import tells how far it got: %s", (_, kind, imported, more, text) => {
  noteProgress(progress(1, kind, imported, more));
  amendJob("import-1", { label: "Harbour" });
  render(<JobRows />);
  screen.getByText(text);
});

test("a check of the originals that failed ends its progress with the failure, and can be dismissed", async () => {
  const native = fakeNative({});
  const check = (seq: number, state: string) =>
    ({
      job_id: "identity-check-1",
      kind: "identity_check",
      seq: `${seq}`,
      phase: { kind: "identity_check", state, done: "1234", total: "5000", unreadable: "0" },
    }) as JobProgress;
  noteProgress(check(1, "running"));
  render(<JobRows />);
  screen.getByText("1,234 of 5,000");

  act(() => noteProgress(check(2, "failed")));
  screen.getByText(/^Stopped after 1,234 of 5,000: the library could not be read/);
  expect(screen.queryByRole("progressbar")).toBeNull();
  await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
  expect(screen.queryByRole("listitem")).toBeNull();
  expect(native.callsOf("import_discard")).toEqual([]);
});

test("the rows of finished jobs that the native side has dropped go, and the others stay", async () => {
  // As the native table does, only the latest eight finished jobs are kept.
  const kept: string[] = [];
  fakeNative({
    import_status: ({ request: { job_id } }) => {
      if (!kept.includes(job_id)) throw nativeError("job_not_found");
      return card(job_id, 2, "completed");
    },
  });
  const card = (job_id: string, seq: number, kind: string) =>
    ({
      job_id,
      kind: "import",
      seq: `${seq}`,
      phase: { kind, attention: "0", counts: { card: true, imported: "10", copy_files: "10" } },
    }) as unknown as JobProgress;
  render(
    <QueryClientProvider client={queryClient}>
      <JobRows />
    </QueryClientProvider>,
  );
  for (let n = 1; n <= 10; n++) {
    const id = `import-${n}`;
    act(() => noteProgress(card(id, 1, "copying")));
    kept.push(id);
    kept.splice(0, kept.length - 8);
    act(() => noteProgress(card(id, 2, "completed")));
  }
  await vi.waitFor(() => expect(screen.getAllByRole("listitem")).toHaveLength(8));
  expect([...jobs.get().keys()]).toEqual(kept);
});

test("a refused eject says why where the photographer can put it right, and the card stays offered", async () => {
  const verified = (seq: number, eject: object = {}) =>
    ({
      job_id: "import-1",
      kind: "import",
      seq: `${seq}`,
      phase: {
        kind: "completed",
        attention: "22",
        counts: { card: true, all_verified: true, copied: "81", copy_files: "81" },
        ...eject,
      },
    }) as unknown as JobProgress;
  // As the native side does, the job tells the refusal and its reason before the answer comes.
  fakeNative({
    import_eject_card: () => {
      noteProgress(verified(2, { eject_result: "refused", eject_refusal: "library_on_card" }));
      return "refused";
    },
  });
  noteProgress(verified(1));
  render(
    <QueryClientProvider client={queryClient}>
      <JobRows />
    </QueryClientProvider>,
  );
  await userEvent.click(screen.getByRole("button", { name: "Eject card" }));
  await screen.findByText(
    "Vorlen cannot be sure that ejecting is safe. A folder of this library is on the card, or contains it. Use your file manager.",
  );
  screen.getByRole("button", { name: "Eject card" });

  // A refusal without a reason to give says only that.
  act(() => noteProgress(verified(3, { eject_result: "refused" })));
  screen.getByText("Vorlen cannot be sure that ejecting is safe. Use your file manager.");
});

test("a verified card that is in can be imported again from its row, and not once it is out", async () => {
  const verified = (seq: number, eject: object = {}) =>
    ({
      job_id: "import-1",
      kind: "import",
      seq: `${seq}`,
      phase: {
        kind: "completed",
        attention: "0",
        counts: { card: true, all_verified: true, copied: "3", copy_files: "3" },
        card_back: true,
        ...eject,
      },
    }) as unknown as JobProgress;
  const native = fakeNative({
    import_card_again: () =>
      ({ token: "t", kind: "card", display_name: "CARD" }) as ImportSourceDto,
  });
  noteProgress(verified(1));
  render(
    <QueryClientProvider client={queryClient}>
      <JobRows />
    </QueryClientProvider>,
  );
  screen.getByRole("button", { name: "Eject card" });
  await userEvent.click(screen.getByRole("button", { name: "Import card" }));
  expect(native.callsOf("import_card_again")).toEqual([{ request: { job_id: "import-1" } }]);

  act(() => noteProgress(verified(2, { eject_result: "already_removed" })));
  expect(screen.queryByRole("button", { name: "Import card" })).toBeNull();
});

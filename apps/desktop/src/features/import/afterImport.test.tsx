import { act, render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import type { ImportCountsDto, JobProgress } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { dismissToast, Toaster } from "@/ui";
import { concludeCompletedJobs, outcomeNotice } from "./afterImport";
import { amendJob, type Completed, noteProgress } from "./jobs";

const completed = (attention: string, given: Partial<ImportCountsDto>) =>
  ({
    kind: "completed",
    attention,
    shoots: [],
    counts: new Proxy(given, { get: (all, key) => Reflect.get(all, key) ?? "0" }),
  }) as unknown as Completed;

test.each([
  [
    "a verified copy with damaged files",
    completed("5", { card: true, all_verified: true, copy_files: "85", copied: "85" }),
    { tone: "warning", detail: "85 files copied and verified · 5 problems" },
  ],
  [
    "a verified copy without",
    completed("0", { card: true, all_verified: true, copy_files: "85", copied: "85" }),
    { tone: "success", detail: "85 files copied and verified" },
  ],
  [
    "an import in place",
    completed("2", { card: false, photos: "12", imported: "12" }),
    { tone: "warning", detail: "12 photos added · 2 problems" },
  ],
])("an outcome's warning says what it warns of: %s", (_, phase, notice) => {
  expect(outcomeNotice(phase)).toEqual(notice);
});

test("the toast of an import that counts more problems after its end follows while it stays", async () => {
  fakeNative({ shoots_cull_facts: () => [] });
  render(<Toaster />);
  const progress = (seq: number, attention: string) =>
    ({
      job_id: "import-4",
      kind: "import",
      seq: String(seq),
      phase: completed(attention, { card: false, photos: "12", imported: "12" }),
    }) as JobProgress;
  amendJob("import-4", { label: "Harbour", own: true });
  for (const [seq, attention] of [
    [1, "5"],
    [2, "7"],
  ] as const) {
    act(() => noteProgress(progress(seq, attention)));
    concludeCompletedJobs();
    await screen.findByText(`12 photos added · ${attention} problems`);
  }
  expect(screen.getAllByText("Imported “Harbour”")).toHaveLength(1);
});

test("the toast of a card whose every photo is in the library already names no shoot, since none was made", async () => {
  fakeNative({ shoots_cull_facts: () => [] });
  render(<Toaster />);
  amendJob("import-6", { label: "2001-04-21", own: true });
  const counts = { card: true, copy_files: "8", copy_duplicates: "8", all_verified: true };
  act(() =>
    noteProgress({
      job_id: "import-6",
      kind: "import",
      seq: "1",
      phase: completed("0", counts),
    } as JobProgress),
  );
  concludeCompletedJobs();
  await screen.findByText("Nothing to copy: all 8 files are in the library already, verified");
  screen.getByText("Import finished");
  expect(screen.queryByText("Imported “2001-04-21”")).toBeNull();
});

test("the outcome of a copy that could not copy every file goes while it is tried again", async () => {
  fakeNative({ shoots_cull_facts: () => [] });
  render(<Toaster />);
  const at = (seq: number, phase: object) =>
    ({ job_id: "import-5", kind: "import", seq: String(seq), phase }) as JobProgress;
  const copy = { card: true, photos: "80", imported: "80", copy_files: "80" };
  amendJob("import-5", { label: "Fjord", own: true });
  act(() =>
    noteProgress(
      at(1, completed("0", { ...copy, copied: "78", copy_failed: "2", all_verified: false })),
    ),
  );
  concludeCompletedJobs();
  await screen.findByText("Imported “Fjord”");
  screen.getByText(/^Not verified: .* Do not format the card\.$/);

  // Tried again from its row, as a resume does.
  act(() => {
    amendJob("import-5", { concluded: false });
    noteProgress(at(2, { kind: "copying", counts: copy }));
  });
  expect(screen.queryByText("Imported “Fjord”")).toBeNull();

  act(() => noteProgress(at(3, completed("0", { ...copy, copied: "80", all_verified: true }))));
  concludeCompletedJobs();
  await screen.findByText("80 files copied and verified");
  expect(screen.getAllByText("Imported “Fjord”")).toHaveLength(1);
});

test("problems that the previews find once the outcome's toast has gone are told apart", async () => {
  fakeNative({ shoots_cull_facts: () => [] });
  render(<Toaster />);
  const progress = (seq: number, attention: string) =>
    ({
      job_id: "import-6",
      kind: "import",
      seq: String(seq),
      phase: completed(attention, { card: false, photos: "3", imported: "3" }),
    }) as JobProgress;
  amendJob("import-6", { label: "Dunes", own: true });
  act(() => noteProgress(progress(1, "1")));
  concludeCompletedJobs();
  await screen.findByText("3 photos added · 1 problem");
  act(() => dismissToast("import-6"));

  act(() => noteProgress(progress(2, "4")));
  await screen.findByText("Making previews for “Dunes” found 3 more problems");
  act(() => noteProgress(progress(3, "31")));
  await screen.findByText("Making previews for “Dunes” found 30 more problems");
  screen.getByText("31 problems in all");
});

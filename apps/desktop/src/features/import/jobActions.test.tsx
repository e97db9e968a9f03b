import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, test, vi } from "vitest";
import { isOffered, runAction } from "@/actions";
import { type EjectCardResult, type ImportCountsDto, type JobProgress, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { Toaster } from "@/ui";
import { JobRows } from "./JobRows";
import { amendJob, jobs, noteProgress } from "./jobs";
import { useImporting } from "./useImporting";

afterEach(() => jobs.set(new Map()));

function LibraryScreen() {
  useImporting();
  return <JobRows />;
}

const copied = { card: true, all_verified: true, copy_files: "80", copied: "80" };

function job(job_id: string, label: string, phase: object) {
  return { label, progress: { job_id, kind: "import", seq: "3", phase } as JobProgress };
}

function done(job_id: string, label: string, eject_result?: EjectCardResult) {
  const counts = { imported: "80", photos: "80", already_present: "0", ...copied };
  const phase = { kind: "completed", attention: "0", shoots: [], shoot_uid: null, eject_result };
  return job(job_id, label, { ...phase, counts: counts as unknown as ImportCountsDto });
}

test("the menu resumes the newest stopped import and ejects the newest card that is still in", async () => {
  const native = fakeNative({
    import_running: () => [
      job("fjord", "Fjord", { kind: "interrupted", counts: { imported: "5" } }),
      done("card-in", "Card in"),
      job("harbour", "Harbour", { kind: "interrupted", counts: { imported: "9" } }),
      done("card-out", "Card out", "already_removed"),
    ],
    page_listens: () => null,
    import_eject_card: () => "ejected",
    import_resume: ({ request }) => request,
    import_status: () => job("harbour", "Harbour", { kind: "queued" }).progress,
  });
  render(
    <QueryClientProvider client={queryClient}>
      <LibraryScreen />
    </QueryClientProvider>,
  );
  const out = (await screen.findByText("Card out")).closest("li") as HTMLElement;
  within(out).getByText("The card has been taken out.");
  expect(within(out).queryByRole("button", { name: "Eject card" })).toBeNull();

  runAction("import.eject", "command_menu");
  await screen.findByText("The card can be taken out.");
  expect(native.callsOf("import_eject_card")).toEqual([{ request: { job_id: "card-in" } }]);
  await vi.waitUntil(() => !isOffered("import.eject"));

  runAction("import.resume", "command_menu");
  await vi.waitUntil(() => native.callsOf("import_resume").length > 0);
  expect(native.callsOf("import_resume")).toEqual([{ request: { job_id: "harbour" } }]);
});

test("a card pulled after an eject was refused is no longer offered to eject", async () => {
  const { progress } = done("card", "Card");
  noteProgress(progress);
  amendJob("card", { label: "Card", ejected: "in_use" });
  render(
    <QueryClientProvider client={queryClient}>
      <JobRows />
    </QueryClientProvider>,
  );
  screen.getByRole("button", { name: "Eject card" });

  const pulled = done("card", "Card", "already_removed").progress;
  act(() => noteProgress({ ...pulled, seq: "4" }));
  screen.getByText("The card has been taken out.");
  expect(screen.queryByRole("button", { name: "Eject card" })).toBeNull();
});

test("a card put back after it was ejected is offered to eject again", () => {
  noteProgress(done("card", "Card", "ejected").progress);
  amendJob("card", { label: "Card", ejected: "ejected" });
  render(
    <QueryClientProvider client={queryClient}>
      <JobRows />
    </QueryClientProvider>,
  );
  expect(screen.queryByRole("button", { name: "Eject card" })).toBeNull();

  act(() => noteProgress({ ...done("card", "Card").progress, seq: "4" }));
  screen.getByRole("button", { name: "Eject card" });
  expect(screen.queryByText("The card can be taken out.")).toBeNull();
});

test("the menu's notice of an eject follows the card's word, so that it never contradicts the row", async () => {
  const refused = "The card is mounted in more than one place.";
  const phase = (seq: number, eject_result?: EjectCardResult, eject_refusal?: string) => {
    const { progress } = done("card", "Card", eject_result);
    return { ...progress, seq: `${seq}`, phase: { ...progress.phase, eject_refusal } };
  };
  // As the native side does, the job tells each answer before the command gives it.
  let answer: EjectCardResult = "refused";
  let seq = 2;
  fakeNative({
    import_running: () => [{ label: "Card", progress: phase(1) as JobProgress }],
    page_listens: () => null,
    import_eject_card: () => {
      const refusal = answer === "refused" ? "mounted_twice" : undefined;
      noteProgress(phase(seq++, answer, refusal) as JobProgress);
      return answer;
    },
  });
  render(
    <QueryClientProvider client={queryClient}>
      <LibraryScreen />
      <Toaster />
    </QueryClientProvider>,
  );
  await screen.findByText("Card");
  const notices = screen.getByRole("list", { name: "Notifications" });
  const row = screen.getByText("Card").closest("li") as HTMLElement;

  runAction("import.eject", "command_menu");
  await within(notices).findByText(new RegExp(refused));

  // Put right, the card is ejected from its row: the menu's refusal gives way to what came of it.
  answer = "ejected";
  await userEvent.click(within(row).getByRole("button", { name: "Eject card" }));
  await within(row).findByText("The card can be taken out.");
  within(notices).getByText("The card can be taken out.");
  expect(screen.queryByText(new RegExp(refused))).toBeNull();

  // Put back, the card has no word on it any more, and neither has the notice.
  act(() => noteProgress(phase(9) as JobProgress));
  expect(within(notices).queryByText("The card can be taken out.")).toBeNull();
});

import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, test, vi } from "vitest";
import { isOffered, runAction } from "@/actions";
import { type EjectCardResult, type ImportCountsDto, type JobProgress, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { SheetHost, Toaster } from "@/ui";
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

test("a card that is back tells what seems new on it and asks before it is ejected", async () => {
  const back = (seq: number, card_new?: string) => {
    const { progress } = done("card", "Card");
    return { ...progress, seq: `${seq}`, phase: { ...progress.phase, card_back: true, card_new } };
  };
  let ejected: (answer: EjectCardResult) => void = () => {};
  const native = fakeNative({
    import_eject_card: () => new Promise<EjectCardResult>((resolve) => (ejected = resolve)),
  });
  noteProgress(back(1) as JobProgress);
  amendJob("card", { label: "Card" });
  render(
    <QueryClientProvider client={queryClient}>
      <JobRows />
      <SheetHost />
    </QueryClientProvider>,
  );
  const row = screen.getByText("Card").closest("li") as HTMLElement;
  expect(within(row).queryByText(/seem/)).toBeNull();
  within(row).getByText(/what it holds now was not checked/);

  // Not yet read again, the card may hold anything: the question says so, and Cancel keeps it in.
  await userEvent.click(within(row).getByRole("button", { name: "Eject card" }));
  const unread = await screen.findByRole("dialog", { name: "Eject the card?" });
  within(unread).getByText(/What the card holds now was not checked/);
  const isEjecting = () => row.querySelector("[aria-busy=true]") !== null;
  expect(isEjecting()).toBe(false);
  await userEvent.click(within(unread).getByRole("button", { name: "Cancel" }));
  expect(native.callsOf("import_eject_card")).toEqual([]);

  act(() => noteProgress(back(2, "6") as JobProgress));
  within(row).getByText(
    /The card is in again: 6 photo files on it seem not to be in your library\. Import it to copy them\.$/,
  );
  expect(within(row).queryByText(/was not checked/)).toBeNull();
  await userEvent.click(within(row).getByRole("button", { name: "Eject card" }));
  const read = await screen.findByRole("dialog", { name: "Eject the card?" });
  within(read).getByText(/^6 photo files on the card seem not to be in your library\. Import/);
  await userEvent.click(within(read).getByRole("button", { name: "Eject" }));
  await vi.waitUntil(isEjecting);
  act(() => ejected("ejected"));
  await within(row).findByText(/^The card can be taken out\./);
  expect(native.callsOf("import_eject_card")).toEqual([{ request: { job_id: "card" } }]);

  // Once a later copy has brought what was new, there is nothing to ask.
  act(() => noteProgress(back(3, "0") as JobProgress));
  within(row).getByText(/every photo file on it seems to be in your library\.$/);
  await userEvent.click(within(row).getByRole("button", { name: "Eject card" }));
  await vi.waitUntil(() => native.callsOf("import_eject_card").length === 2);
  expect(screen.queryByRole("dialog")).toBeNull();
  act(() => ejected("ejected"));
});

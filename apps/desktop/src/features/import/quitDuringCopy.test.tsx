import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, onTestFinished, test, vi } from "vitest";
import { jobs as handoffs } from "@/features/handoff/jobs/jobs";
import "@/features/handoff/jobs/quitDuringHandoff";
import { QuitPrompt } from "@/features/quit/QuitPrompt";
import { guardQuit, workCutShort } from "@/features/quit/unsavedWork";
import type { ImportCountsDto, JobPhase } from "@/ipc";
import { emit, fakeNative } from "@/testing/native";
import { jobs, noteProgress } from "./jobs";
import "./quitDuringCopy";

const MB = 1_000_000;

function counts(change: Partial<ImportCountsDto>) {
  return { card: false, copy_files: "0", copied: "0", copy_duplicates: "0", ...change };
}

async function quitWhile(phase: JobPhase, seq: number) {
  jobs.set(new Map());
  noteProgress({ job_id: "import-1", kind: "import", seq: String(seq), phase });
  const native = fakeNative({ quit_reply: () => true, import_status: () => ({}) as never });
  const { unmount } = render(<QuitPrompt />);
  await emit("quit-requested", { request: seq, native: false });
  const replies = () => native.callsOf("quit_reply").map(({ decision }) => decision);
  return { replies, unmount };
}

test("a quit during a card's copy asks first, with what is copied and verified so far", async () => {
  const copying = counts({
    card: true,
    copy_files: "642",
    copied: "440",
    copy_duplicates: "8",
    copy_bytes: `${642 * MB}`,
    copy_bytes_done: `${517 * MB}`,
  });
  const { replies, unmount } = await quitWhile({ kind: "copying", counts: copying } as JobPhase, 1);
  await screen.findByText("Photos are still being copied off the card");
  screen.getByText(/448 of 642 files copied and verified\. If you quit now/);
  // The next launch shows the copy interrupted, for the user to resume.
  screen.getByText(/the copy stops; it goes on from there once you choose Resume/);
  screen.getByText(/keep the card as it is: it holds the only copy of the rest/);
  expect(replies()).toEqual(["prompt"]);

  // The copy goes on while the question stands, and so do its figures.
  const further = { ...copying, copied: "600", copy_bytes_done: `${600 * MB}` };
  act(() =>
    noteProgress({
      job_id: "import-1",
      kind: "import",
      seq: "2",
      phase: { kind: "copying", counts: further } as JobPhase,
    }),
  );
  await screen.findByText(/608 of 642 files copied and verified/, {}, { timeout: 2000 });
  unmount();
});

test.each([
  ["source", undefined, /The card does not answer now\./],
  [
    "library",
    "Share",
    /The drive “Share”, which holds photos of the library, does not answer now\./,
  ],
  ["destination", "Studio", /The destination drive “Studio” does not answer now\./],
])(
  "a copy whose %s drive does not answer still asks, and names that drive",
  async (drive, label, words) => {
    const stuck = counts({ card: true, copy_files: "12", copy_bytes: `${12 * MB}` });
    const { replies, unmount } = await quitWhile(
      { kind: "not_answering", counts: stuck, drive, label } as JobPhase,
      3,
    );
    await screen.findByText("Photos are still being copied off the card");
    screen.getByText(words);
    expect(replies()).toEqual(["prompt"]);
    unmount();
  },
);

test("quitting anyway with unsaved decisions still asks about the copy", async () => {
  onTestFinished(guardQuit({ count: () => 2, flush: async () => {} }));
  const copying = counts({ card: true, copy_files: "12", copy_bytes: `${12 * MB}` });
  const { replies, unmount } = await quitWhile({ kind: "copying", counts: copying } as JobPhase, 4);
  await screen.findByText("2 decisions are not saved yet", {}, { timeout: 4000 });
  await userEvent.click(screen.getByRole("button", { name: "Quit anyway" }));
  await screen.findByText("Photos are still being copied off the card");
  expect(replies()).toEqual(["prompt"]);
  await userEvent.click(screen.getByRole("button", { name: "Quit anyway" }));
  await vi.waitFor(() => expect(replies()).toEqual(["prompt", "quit"]));
  unmount();
});

test.each([
  ["an import in place", { kind: "cataloguing", counts: counts({}) }],
  ["a finished copy", { kind: "completed", counts: counts({ card: true, copy_files: "2" }) }],
])("a quit during %s asks nothing", async (_, phase) => {
  const { replies, unmount } = await quitWhile(phase as JobPhase, 2);
  expect(replies()).toEqual(["quit"]);
  expect(screen.queryByRole("dialog")).toBeNull();
  unmount();
});

test("a quit names every job it would stop, each on its own, the copies with their warnings first", async () => {
  // The hand-off's question is registered before the copy's, as the window registers them.
  handoffs.set(new Map([["h", { live: true, title: "Wedding", due: 10, before: 4 }]]) as never);
  onTestFinished(() => handoffs.set(new Map()));
  const copying = (card: boolean) =>
    ({ kind: "copying", counts: counts({ card, copy_files: "4" }) }) as JobPhase;
  const { unmount } = await quitWhile(copying(true), 5);
  noteProgress({ job_id: "import-2", kind: "import", seq: "1", phase: copying(false) });
  await screen.findByText("3 jobs are still under way", {}, { timeout: 2000 });
  const told = [...document.querySelectorAll(".quit-job")].map((job) => job.textContent);
  expect(told).toHaveLength(3);
  expect(told[0]).toMatch(
    /^Photos are still being copied off the card\. .*keep the card as it is: it holds the only copy/,
  );
  expect(told[1]).toMatch(
    /^Photos are still being copied off the folder\. .*keep the folder as it is/,
  );
  expect(told[2]).toMatch(/^The hand-off of Wedding is still under way\. 4 of 10 files written\./);
  unmount();

  handoffs.set(new Map());
  jobs.set(new Map());
  noteProgress({ job_id: "import-1", kind: "import", seq: "1", phase: copying(true) });
  expect(workCutShort()?.title).toBe("Photos are still being copied off the card");
});

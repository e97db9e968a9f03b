import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, expect, test, vi } from "vitest";
import { isOffered, runAction } from "@/actions";
import { jobs as handoffs } from "@/features/handoff/jobs/jobs";
import { useHandingOff } from "@/features/handoff/useHandingOff";
import { jobs as imports, noteProgress } from "@/features/import/jobs";
import { QuitPrompt } from "@/features/quit/QuitPrompt";
import { type HandoffJobReportDto, type JobProgress, queryClient } from "@/ipc";
import { emit, fakeNative } from "@/testing/native";
import { WorkRows } from "./WorkRows";

const job = { uid: "handoff-1", title: "Archive", target: "package", photos: 210 } as const;

function HandingOff() {
  useHandingOff("Home");
  return null;
}

function show(native: Parameters<typeof fakeNative>[0] = {}) {
  const calls = fakeNative({
    handoff_unfinished: () => [],
    handoff_report: () =>
      ({ written: "13", total_outputs: "210", pending_outputs: "197", failures: [] }) as never,
    handoff_restore: () => ({ destinations: [], remembered_tokens: [] }) as never,
    handoff_resume: () => null,
    handoff_status: () => ({ state: "running", physical_outputs: "0" }) as never,
    shoots_list_page: () => ({ shoots: [], photo_count: "0" }) as never,
    quit_reply: () => true,
    ...native,
  });
  render(
    <QueryClientProvider client={queryClient}>
      <HandingOff />
      <WorkRows />
      <QuitPrompt />
    </QueryClientProvider>,
  );
  return calls;
}

afterEach(() => {
  imports.set(new Map());
  handoffs.set(new Map());
});

test("a stopped hand-off is listed before the cards of work that ended well, and the command menu resumes it", async () => {
  const copied = { card: true, copy_files: "46", copied: "46", imported: "46" };
  noteProgress({
    job_id: "import-1",
    kind: "import",
    seq: "1",
    phase: { kind: "completed", attention: "0", counts: copied },
  } as unknown as JobProgress);
  handoffs.set(new Map([[job.uid, { ...job, live: false, status: undefined }]]));
  const native = show();

  const cards = screen.getAllByRole("listitem");
  expect(
    cards.map((card) => within(card).queryByRole("button", { name: "Resume" }) !== null),
  ).toEqual([true, false]);
  await vi.waitFor(() => expect(isOffered("handoff.resume")).toBe(true));
  runAction("handoff.resume", "command_menu");
  await vi.waitFor(() => expect(native.callsOf("handoff_resume")).toHaveLength(1));
});

test("a quit during a hand-off asks first, with how far it got", async () => {
  handoffs.set(
    new Map([
      [job.uid, { ...job, live: true, due: 210, status: { physical_outputs: "13" } as never }],
    ]),
  );
  const native = show({
    handoff_report: () => ({ written: "0", total_outputs: "210" }) as HandoffJobReportDto,
  });
  await emit("quit-requested", { request: 1, native: false });
  await screen.findByText("The hand-off of Archive is still under way");
  screen.getByText(
    /13 of 210 files written\. If you quit now, it stops; it goes on from there once you choose Resume/,
  );
  expect(native.callsOf("quit_reply").map(({ decision }) => decision)).toEqual(["prompt"]);
  await userEvent.click(screen.getByRole("button", { name: "Keep Vorlen open" }));
  expect(native.callsOf("quit_reply").map(({ decision }) => decision)).toEqual([
    "prompt",
    "keep_open",
  ]);
});

import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { type HandoffJobProgressDto, type HandoffJobReportDto, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { SheetHost, Toaster } from "@/ui";
import { HandoffRows } from "./HandoffRows";
import { followRun, restoreJobs } from "./jobs";
import { remember, rememberedJobs } from "./remembered";

const FOLDER = { token: "t", label: ["Editor"], path: "/Editor", network: false, synced: true };
const click = async (name: string) => userEvent.click(await screen.findByRole("button", { name }));

test("a job left by a quit says how far it got, resumes only after its folder is approved, and can be cancelled", async () => {
  // No run of this process writes it, so the ledger's "running" is told as stopped.
  let state = "stopped";
  let confirmed = false;
  // Three files were written before the quit; the resumed run has written two more.
  let written = 3;
  const native = fakeNative({
    handoff_status: () =>
      ({ state, physical_outputs: "2", bytes_published: "2048" }) as HandoffJobProgressDto,
    handoff_report: () =>
      ({
        written: String(written),
        total_outputs: "8",
        pending_outputs: String(8 - written),
        failures: [] as unknown,
      }) as HandoffJobReportDto,
    handoff_restore: () => ({ destinations: [FOLDER], remembered_tokens: [] }),
    handoff_confirm_destinations: () => {
      confirmed = true;
      return [FOLDER];
    },
    handoff_resume: () => {
      if (!confirmed) return Promise.reject({ error: "consent_required", event_id: null });
      state = "running";
      return null;
    },
    handoff_cancel: () => {
      state = "cancelled";
      written = 5;
      return null;
    },
  });
  remember("Home", { uid: "handoff-1", title: "Fjord", target: "package", photos: 8 });
  await restoreJobs("Home");
  render(
    <QueryClientProvider client={queryClient}>
      <HandoffRows />
      <SheetHost />
    </QueryClientProvider>,
  );

  await screen.findByText("Stopped after 3 of 8 files.");
  await click("Resume");
  await screen.findByText(/A cloud service syncs this location/);
  expect(native.callsOf("handoff_confirm_destinations")).toEqual([]);
  await click("Continue");
  // The whole job, not this run's share of it; and no bytes, which would be this run's alone.
  await screen.findByText("5 of 8 files");

  await click("Cancel");
  await screen.findByText("Cancelled. 5 of 8 files written.");
  expect(rememberedJobs("Home")).toEqual([]);
});

test.each([
  ["paused_offline", "Paused. Connect the drive, then resume."],
  ["paused_not_answering", "Paused. A drive it uses does not answer. Resume once it does."],
  [
    "waiting_for_last_call",
    "Paused. A drive has still to finish this hand-off’s last call, or a copy of this library is running it. Resume once that ends, or discard it; quitting Vorlen also stops the wait.",
  ],
])("a job that paused itself at the stage %o says what it waits for", async (stage, words) => {
  fakeNative({
    handoff_status: () => ({ state: "paused", stage }) as HandoffJobProgressDto,
    handoff_report: () =>
      ({
        written: "1",
        total_outputs: "3",
        pending_outputs: "2",
        failures: [] as unknown,
      }) as HandoffJobReportDto,
  });
  remember("Home", { uid: `handoff-${stage}`, title: "Fjord", target: "package", photos: 3 });
  await restoreJobs("Home");
  render(
    <QueryClientProvider client={queryClient}>
      <HandoffRows />
    </QueryClientProvider>,
  );
  await screen.findByText(words);
});

test("the notice that a job needs a look goes when it runs again, and its end takes its place", async () => {
  let states = ["failed"];
  fakeNative({
    handoff_status: () => ({ state: states.shift() ?? "completed" }) as HandoffJobProgressDto,
  });
  render(<Toaster />);
  const job = { uid: "handoff-2", title: "Harbour", target: "package", photos: 8 } as const;
  await act(() => followRun(job));
  screen.getByText("The hand-off of Harbour needs a look");

  // Resumed, as from its row.
  states = ["running", "running"];
  let resumed: Promise<void> = Promise.resolve();
  act(() => {
    resumed = followRun(job);
  });
  expect(screen.queryByText("The hand-off of Harbour needs a look")).toBeNull();
  await act(() => resumed);
  screen.getByText("The hand-off of Harbour has finished");
  expect(screen.queryByText("The hand-off of Harbour needs a look")).toBeNull();
});

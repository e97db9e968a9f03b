import { expect, test, vi } from "vitest";
import type { HandoffJobProgressDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { dismissJob, followRun, jobs, restoreJobs } from "./jobs";
import { remember, rememberedJobs } from "./remembered";

const JOB = { uid: "handoff-1", title: "Fjord", target: "package", photos: 8 } as const;
const status = (state: string) => ({ job_uid: JOB.uid, state }) as HandoffJobProgressDto;
const unreadable = () => Promise.reject({ error: "writer_failed", event_id: null });

test("a status that cannot be read is read again, and never ends a run that goes on", async () => {
  const answers = [unreadable, unreadable, () => status("running"), unreadable];
  fakeNative({ handoff_status: () => (answers.shift() ?? (() => status("completed")))() });
  await restoreJobs("Home");
  await followRun(JOB);
  expect(jobs.get().get(JOB.uid)?.status?.state).toBe("completed");
  expect(rememberedJobs("Home")).toEqual([]);
}, 10_000);

test("an unfinished job whose status cannot be read is shown stopped, one of another library not at all", async () => {
  jobs.update(() => new Map());
  fakeNative({
    handoff_status: ({ request }) =>
      request.job_uid === JOB.uid
        ? unreadable()
        : Promise.reject({ error: "job_unavailable", event_id: null }),
  });
  remember("Studio", JOB);
  remember("Studio", { ...JOB, uid: "elsewhere" });
  await restoreJobs("Studio");
  expect(jobs.get().get(JOB.uid)).toMatchObject({ live: false, status: undefined });
  expect(jobs.get().has("elsewhere")).toBe(false);
  expect(rememberedJobs("Studio")).toHaveLength(2);
}, 10_000);

test("a job that still runs when the page is loaded again is followed to its end", async () => {
  jobs.update(() => new Map());
  const answers = ["running", "running", "completed"];
  fakeNative({ handoff_status: async () => status(answers.shift() ?? "completed") });
  remember("Lab", JOB);
  await restoreJobs("Lab");
  expect(jobs.get().get(JOB.uid)?.live).toBe(true);
  await vi.waitFor(() => expect(jobs.get().get(JOB.uid)?.status?.state).toBe("completed"));
  expect([jobs.get().get(JOB.uid)?.live, rememberedJobs("Lab")]).toEqual([false, []]);
});

test("a job that waits for a drive's last call is asked again until it no longer waits", async () => {
  jobs.update(() => new Map());
  const stages = ["waiting_for_last_call", "waiting_for_last_call", "paused_not_answering"];
  fakeNative({
    handoff_status: async () => ({ ...status("paused"), stage: stages.shift() ?? "" }),
    handoff_unfinished: () => [],
  });
  remember("Dock", JOB);
  await restoreJobs("Dock");
  expect(jobs.get().get(JOB.uid)?.status?.stage).toBe("waiting_for_last_call");
  await vi.waitFor(
    () => expect(jobs.get().get(JOB.uid)?.status?.stage).toBe("paused_not_answering"),
    { timeout: 8000 },
  );
}, 10_000);

test("an unfinished job that the page's storage lost is offered from the ledger", async () => {
  jobs.update(() => new Map());
  localStorage.clear();
  fakeNative({
    handoff_unfinished: () => [
      { job_uid: "handoff-9", target: "selects", state: "stopped", photos: "12", started_at: "" },
    ],
    handoff_status: ({ request }) => ({ job_uid: request.job_uid, state: "stopped" }) as never,
  });
  await restoreJobs("Attic");
  expect(jobs.get().get("handoff-9")).toMatchObject({ title: "12 photos", live: false });
});

test("a failed job that was dismissed is not offered again after a reload", async () => {
  jobs.update(() => new Map());
  localStorage.clear();
  let listed = [
    { job_uid: "handoff-7", target: "package", state: "failed", photos: "3", started_at: "" },
  ];
  fakeNative({
    handoff_unfinished: () => listed,
    handoff_status: ({ request }) => ({ job_uid: request.job_uid, state: "failed" }) as never,
  });
  await restoreJobs("Lab");
  expect(jobs.get().get("handoff-7")?.status?.state).toBe("failed");
  dismissJob("handoff-7");

  // A reload keeps the page's storage, and nothing else.
  jobs.update(() => new Map());
  await restoreJobs("Lab");
  expect(jobs.get().has("handoff-7")).toBe(false);

  // Once the ledger no longer lists it, its dismissal is not kept either.
  listed = [];
  await restoreJobs("Lab");
  expect(localStorage.getItem("vorlen.handoff.dismissed:Lab")).toBe("[]");
});

test("a dismissal outlasts another library of the same name, whose ledger has no such job", async () => {
  jobs.update(() => new Map());
  localStorage.clear();
  const failed = [
    { job_uid: "handoff-7", target: "package", state: "failed", photos: "3", started_at: "" },
  ];
  const first = {
    handoff_unfinished: () => failed,
    handoff_status: ({ request }: { request: { job_uid: string } }) =>
      ({ job_uid: request.job_uid, state: "failed" }) as never,
  };
  fakeNative(first);
  await restoreJobs("Vorlen Library");
  dismissJob("handoff-7");

  fakeNative({
    handoff_unfinished: () => [],
    handoff_status: () => Promise.reject({ error: "job_unavailable", event_id: null }),
  });
  jobs.update(() => new Map());
  await restoreJobs("Vorlen Library");

  fakeNative(first);
  jobs.update(() => new Map());
  await restoreJobs("Vorlen Library");
  expect(jobs.get().has("handoff-7")).toBe(false);
});

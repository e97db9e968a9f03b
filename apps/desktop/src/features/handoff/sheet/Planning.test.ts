import { expect, test } from "vitest";
import type { HandoffPrepared, HandoffPrepareRequest } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { Planning } from "./Planning";

function setUp() {
  let plans = 0;
  const native = fakeNative({
    async handoff_prepare() {
      plans++;
      return { plan_token: `plan-${plans}`, destinations: [] } as unknown as HandoffPrepared;
    },
    handoff_confirm_destinations: () => [],
    handoff_start: ({ request }) => request.job_uid,
    handoff_discard_plan: () => null,
  });
  const discarded = () =>
    native.callsOf("handoff_discard_plan").map((args) => args.request.job_uid);
  return { planning: new Planning(), discarded };
}

const request = {} as HandoffPrepareRequest;
const prepare = (planning: Planning) => planning.prepare(request, new AbortController().signal);

test("each plan is given up once a newer one replaces it or the sheet closes", async () => {
  const { planning, discarded } = setUp();
  await prepare(planning);
  await prepare(planning);
  expect(discarded()).toEqual(["plan-1"]);
  planning.close();
  await prepare(planning);
  expect(discarded()).toEqual(["plan-1", "plan-2"]);
});

test("a plan that was started is the job's, and stays", async () => {
  const { planning, discarded } = setUp();
  await planning.start(await prepare(planning));
  planning.close();
  await prepare(planning);
  expect(discarded()).toEqual([]);
});

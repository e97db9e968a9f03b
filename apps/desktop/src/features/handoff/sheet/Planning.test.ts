import { expect, test } from "vitest";
import { catalogKey } from "@/features/library/catalog";
import { decisions } from "@/features/photos/decisions";
import {
  type HandoffPrepared,
  type HandoffPrepareRequest,
  type HandoffScope,
  queryClient,
  type SelectionDetailsDto,
} from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import { explain } from "../messages";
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

test.each<[string, HandoffScope, string, string]>([
  [
    "photos removed since",
    { kind: "explicit", ids: ["1", "2", "3", "3"] },
    "photo_unavailable",
    "2 photos have left the library since they were chosen. Choose the photos again.",
  ],
  [
    "photos all there",
    { kind: "explicit", ids: ["1"] },
    "photo_unavailable",
    "Some photos cannot be read. Check that their drive is connected.",
  ],
  [
    "a shoot removed since",
    { kind: "shoot", shoot_uid: "gone" },
    "invalid_request",
    "This shoot has been removed from the library.",
  ],
  [
    "a shoot still there",
    { kind: "shoot", shoot_uid: "kept" },
    "invalid_request",
    "These settings cannot be used.",
  ],
])("a refused plan of %s is told as the catalog has it", async (_, scope, refusal, words) => {
  queryClient.setQueryData(catalogKey("shoots"), {
    pages: [{ shoots: [{ id: "kept" }] }],
    pageParams: [],
  });
  fakeNative({
    handoff_prepare: () => Promise.reject({ error: refusal, event_id: null }),
    catalog_selection_details: () => ({ count: "1" }) as SelectionDetailsDto,
  });
  const planning = new Planning();
  const error = await planning
    .prepare({ scope } as HandoffPrepareRequest, new AbortController().signal)
    .catch((failure) => failure);
  expect(explain(error)).toBe(words);
});

test.each<[string, Partial<HandoffPrepareRequest>, string]>([
  [
    "sidecars beside the originals",
    { target: "lightroom_xmp", write_xmp_next_to_originals: true },
    "The originals’ drive cannot rename a file without replacing another, so sidecars cannot be written beside them safely. Hand them off as a Package to a folder on another drive instead.",
  ],
  [
    "the shoot’s own Selects",
    { target: "selects", destination_token: null },
    "The shoot’s drive cannot rename a file without replacing another, so its Selects cannot be written inside it safely. Choose a folder on another drive.",
  ],
  [
    "Selects in a chosen folder",
    { target: "selects", destination_token: "chosen" },
    "That drive cannot rename a file without replacing another, so nothing can be written to it safely. Choose a folder on another drive.",
  ],
])(
  "a drive that cannot rename without replacing refuses %s with a way out",
  async (_, fields, words) => {
    fakeNative({
      handoff_prepare: () =>
        Promise.reject({ error: "destination_cannot_rename_safely", event_id: null }),
    });
    const request = { scope: { kind: "library" }, ...fields } as HandoffPrepareRequest;
    const error = await new Planning()
      .prepare(request, new AbortController().signal)
      .catch((failure) => failure);
    expect(explain(error)).toBe(words);
  },
);

test("a plan that waited for decisions that failed says so", async () => {
  fakeNative({
    catalog_set_cull: () => Promise.reject(nativeError("catalog_failed", "it failed")),
  });
  decisions.decide(["1"], "pick", null);
  const error = await prepare(new Planning()).catch((failure) => failure);
  expect(explain(error)).toBe(
    "The latest decisions are not saved yet, and a plan made now would leave them out. It failed.",
  );
  await decisions.discard();
});

import { expect, test, vi } from "vitest";
import type { SetCullResult } from "@/ipc";
import { sleep } from "@/lib/coalesce";
import { range } from "@/lib/numbers";
import { fakeNative, nativeError } from "@/testing/native";
import { DecisionWriter } from "./DecisionWriter";
import { nextMoment, readPhotos } from "./photo";

function setUp() {
  const catalog = { failWith: "", log: [] as string[] };
  fakeNative({
    async catalog_set_cull({ request: { image_ids, cull } }) {
      await sleep(1);
      if (catalog.failWith) throw nativeError(catalog.failWith);
      catalog.log.push(`${cull} ${image_ids.length > 1 ? `×${image_ids.length}` : image_ids}`);
      return {} as SetCullResult;
    },
  });
  const refused = vi.fn();
  return { catalog, refused, writer: new DecisionWriter({ landed() {}, refused }) };
}

const undecidedRow = (id: string) => ({ id, cull: 0, readAt: nextMoment() });

test("decisions and undo reach the catalog in the order they were typed", async () => {
  const { catalog, writer } = setUp();
  writer.decide(["1"], "pick", null);
  void writer.inTurn(async () => catalog.log.push("undo"));
  writer.decide(range(1, 1500).map(String), "reject", null);
  await writer.flush();
  expect(catalog.log).toEqual(["pick 1", "undo", "reject ×1000", "reject ×500"]);
  expect(writer.count()).toBe(0);
});

test("decisions made during work of several calls land between them, anything else after it", async () => {
  const { catalog, writer } = setUp();
  const call = (name: string) => async () => {
    catalog.log.push(name);
    await sleep(1);
  };
  const work = writer.inSteps([call("a"), call("b"), call("c")]);
  await vi.waitFor(() => expect(catalog.log).toEqual(["a"]));
  writer.decide(["1"], "pick", null);
  void writer.inTurn(async () => catalog.log.push("undo"));
  writer.decide(["2"], "reject", null);
  await work;
  await writer.flush();
  expect(catalog.log).toEqual(["a", "pick 1", "b", "c", "undo", "reject 2"]);
});

test("a decision that fails between two calls waits for the work, which goes on", async () => {
  const { catalog, writer } = setUp();
  const work = writer.inSteps(
    ["a", "b"].map((name) => async () => {
      catalog.log.push(name);
      await sleep(1);
    }),
  );
  catalog.failWith = "catalog_failed";
  writer.decide(["1"], "pick", null);
  await work;
  expect([catalog.log, writer.count()]).toEqual([["a", "b"], 1]);
  catalog.failWith = "";
  await writer.flush();
  expect(catalog.log).toEqual(["a", "b", "pick 1"]);
});

test("a decision outranks rows read before it landed, and only those", async () => {
  const { writer } = setUp();
  writer.decide(["1"], "pick", null);
  const readMeanwhile = undecidedRow("1");
  expect(writer.cullOf(readMeanwhile)).toBe("pick");
  await writer.flush();
  expect(writer.cullOf(readMeanwhile)).toBe("pick");
  expect(writer.cullOf(undecidedRow("1"))).toBe("unflagged");
});

test("a failed write keeps everything for the retry, and holds back undo", async () => {
  const { catalog, writer } = setUp();
  catalog.failWith = "catalog_failed";
  writer.decide(["1"], "pick", null);
  writer.decide(["2"], "maybe", null);
  await expect(writer.inTurn(async () => catalog.log.push("undo"))).rejects.toBeDefined();
  expect([writer.count(), writer.cullOf(undecidedRow("2"))]).toEqual([2, "maybe"]);

  catalog.failWith = "";
  await writer.flush();
  expect(catalog.log).toEqual(["pick 1", "maybe 2"]);
  expect(writer.failure).toBeUndefined();
});

test("discarding goes back to the last decision that landed", async () => {
  const { catalog, writer } = setUp();
  const row = undecidedRow("1");
  writer.decide(["1"], "pick", null);
  await writer.flush();
  catalog.failWith = "catalog_failed";
  writer.decide(["1"], "reject", null);
  await writer.discard();
  expect([writer.count(), writer.cullOf(row)]).toEqual([0, "pick"]);
});

test("decisions that another library's opening left unwritten are told, not dropped", async () => {
  const leftBehind = vi.fn();
  const writer = new DecisionWriter({ landed() {}, refused: vi.fn(), leftBehind });
  fakeNative({
    catalog_set_cull: () =>
      Promise.reject({ code: "library_changed", message: "Another library was opened." }),
  });
  writer.decide(["2"], "maybe", null);
  writer.decide(["3", "4"], "reject", null);
  await writer.flush();
  expect(leftBehind.mock.calls).toEqual([[3]]);
  expect([writer.count(), writer.cullOf(undecidedRow("4"))]).toEqual([3, "reject"]);
});

test("a decision about a photo that is gone does not block the queue", async () => {
  const { catalog, writer, refused } = setUp();
  catalog.failWith = "not_found";
  writer.decide(["1"], "pick", null);
  await writer.flush();
  expect([writer.count(), writer.failure, refused.mock.calls.length]).toEqual([0, undefined, 1]);
});

test("a decision that landed is kept only while a row in use, or one being read, is older", async () => {
  const { writer } = setUp();
  const shown = undecidedRow("shown");
  const forgotten = undecidedRow("forgotten");
  writer.keepLandedFor(() => [shown]);
  const decideMany = async (ids: string[]) => {
    for (const id of ids) writer.decide([id], "reject", null);
    await writer.flush();
  };
  let answer = (_: []) => {};
  const reading = readPhotos(() => new Promise((resolve) => (answer = resolve)));
  const readAt = nextMoment() - 1;
  for (const id of ["shown", "forgotten", "read"]) writer.decide([id], "pick", null);
  await decideMany(range(1, 600).map(String));
  expect(writer.cullOf({ id: "read", cull: 0, readAt })).toBe("pick");

  answer([]);
  await reading;
  await decideMany(range(601, 1600).map(String));
  expect([writer.cullOf(shown), writer.cullOf(forgotten)]).toEqual(["pick", "unflagged"]);
});

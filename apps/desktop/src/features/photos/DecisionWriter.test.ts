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

test("reads come after the write under way and before the decisions still to be sent", async () => {
  const { catalog, writer } = setUp();
  const read = async () => {
    catalog.log.push("read");
    await sleep(1);
    return "rows";
  };
  writer.decide(["1"], "pick", null);
  writer.decide(["2"], "reject", null);
  const reading = writer.between(read);
  writer.decide(["3"], "maybe", null);
  await expect(reading).resolves.toBe("rows");
  await writer.flush();
  expect(catalog.log).toEqual(["pick 1", "read", "reject 2", "maybe 3"]);

  // A write that fails before their turn neither holds them up nor fails them.
  catalog.failWith = "catalog_failed";
  writer.decide(["4"], "maybe", null);
  await expect(writer.between(read)).resolves.toBe("rows");
  await expect(writer.between(read)).resolves.toBe("rows");
  expect(catalog.log).toEqual(["pick 1", "read", "reject 2", "maybe 3", "read", "read"]);
  expect(writer.count()).toBe(1);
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

test("a photo that went takes back its own decision, and no other", async () => {
  const catalog = { gone: new Set(["7", "30"]), written: [] as string[], busyOnce: false };
  fakeNative({
    async catalog_set_cull({ request: { image_ids, cull } }) {
      await sleep(0);
      // Refused whole, naming nothing, as the catalog does.
      if (image_ids.some((id) => catalog.gone.has(id))) throw nativeError("not_found");
      if (catalog.busyOnce && image_ids.includes("40")) {
        catalog.busyOnce = false;
        throw nativeError("catalog_failed");
      }
      catalog.written.push(...image_ids.map((id) => `${cull} ${id}`));
      return { changed: true, operation_id: `op${catalog.written.length}` } as SetCullResult;
    },
  });
  const gone = vi.fn();
  const operations = new Set<string[]>();
  const writer = new DecisionWriter({
    landed: (_, shared) => operations.add(shared),
    refused: vi.fn(),
    gone,
  });
  writer.keepLandedFor(() => [{ ...undecidedRow("7"), filename: "DSC_0007.ARW" }]);
  const ids = range(1, 50).map(String);
  const [seven, eight] = [undecidedRow("7"), undecidedRow("8")];
  catalog.busyOnce = true;
  writer.decide(ids, "pick", null);
  writer.decide(["51"], "reject", null);
  await writer.flush();
  // A busy catalog partway keeps what is left of the set queued, as any failed write, and what
  // landed before it is not sent again.
  expect(writer.failure).toBeDefined();
  expect(writer.count()).toBeGreaterThan(1);
  expect(writer.count()).toBeLessThan(51 - catalog.written.length + 1);
  await writer.flush();

  const picks = ids.filter((id) => !catalog.gone.has(id)).map((id) => `pick ${id}`);
  expect(catalog.written.sort()).toEqual([...picks, "reject 51"].sort());
  expect(gone.mock.calls).toEqual([[["7", "30"], ["DSC_0007.ARW"], 48]]);
  expect([writer.count(), writer.cullOf(seven), writer.cullOf(eight)]).toEqual([
    0,
    "unflagged",
    "pick",
  ]);
  // Its parts are still one thing to undo.
  expect(operations.size).toBe(2);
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

import { expect, test } from "vitest";
import type { SetCullResult } from "@/ipc";
import { range } from "@/lib/numbers";
import { fakeNative } from "@/testing/native";
import { decisions, rememberedOperations, stepHistory, UNDOABLE_STEPS } from "./decisions";

test("undo takes back a decision of many calls whole, and only undoable steps are remembered", async () => {
  let operations = 0;
  const step = () => ({ operation_id: `op-${operations}`, affected_ids: [], can_undo: true });
  const native = fakeNative({
    catalog_set_cull: () => {
      operations++;
      return step() as unknown as SetCullResult;
    },
    catalog_cull_availability: () => ({ can_undo: true, can_redo: false }),
    catalog_cull_undo: () => step() as unknown as SetCullResult,
  });
  decisions.decide(range(1, 1500).map(String), "pick", null);
  await stepHistory("undo", null);
  expect(native.callsOf("catalog_cull_undo")).toHaveLength(2);

  for (const id of range(1, 2 * UNDOABLE_STEPS)) decisions.decide([String(id)], "reject", null);
  await decisions.flush();
  expect(rememberedOperations()).toBe(UNDOABLE_STEPS);
});

import { expect, test } from "vitest";
import type { LockRefusal } from "@/ipc";
import { messageFor } from "./messages";

test("a lock that a retry cannot win offers no retry", () => {
  const ways = (refusal: LockRefusal) =>
    messageFor({ kind: "lock_refused", message: "…", refusal }).ways;
  expect(ways("not_writable")).toEqual(["locate", "create"]);
  expect(ways("lock_failed")).toEqual(["retry"]);
  expect(ways("in_use")).toContain("retry");
});

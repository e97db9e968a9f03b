import { expect, test } from "vitest";
import type { LockRefusal } from "@/ipc";
import { messageFor } from "./messages";

test("a lock that a retry cannot win offers no retry", () => {
  const ways = (refusal: LockRefusal) =>
    messageFor({ kind: "lock_refused", message: "…", refusal }).ways;
  expect(ways("not_writable")).toEqual(["locate", "create"]);
  expect(ways("read_only")).toEqual(["retry", "locate", "create"]);
  expect(ways("lock_failed")).toEqual(["retry"]);
  expect(ways("in_use")).toContain("retry");
});

test("a catalog being updated for this version says so, and how far it has come", () => {
  const message = (done: number) =>
    messageFor({ kind: "reopening", label: "Weddings", upgrade: { done, steps: 4 } });
  expect(message(0).title).toBe("Updating “Weddings” for this version…");
  expect(message(0).progress).toEqual({ label: "Backing up the catalog", share: undefined });
  expect(message(2).progress).toEqual({
    label: "Updating the catalog, step 2 of 3",
    share: 0.5,
  });
  expect(message(2).ways).toEqual([]);
  const plain = messageFor({ kind: "reopening", label: "Weddings", upgrade: null });
  expect(plain.title).toBe("Opening “Weddings”…");
});

test("an update without room for its backup says how much it needs", () => {
  const message = messageFor({
    kind: "reopen_failed",
    label: "Weddings",
    cause: { kind: "upgrade_failed", room_needed: "2400000000" },
  });
  expect(message.text).toContain("needs 2.4 GB free on its drive");
});

import { expect, test } from "vitest";
import type { ImportCountsDto } from "@/ipc";
import { outcomeNotice } from "./afterImport";
import type { Completed } from "./jobs";

const completed = (attention: string, given: Partial<ImportCountsDto>) =>
  ({
    kind: "completed",
    attention,
    shoots: [],
    counts: new Proxy(given, { get: (all, key) => Reflect.get(all, key) ?? "0" }),
  }) as unknown as Completed;

test.each([
  [
    "a verified copy with damaged files",
    completed("5", { card: true, all_verified: true, copy_files: "85", copied: "85" }),
    { tone: "warning", detail: "85 files copied and verified · 5 problems" },
  ],
  [
    "a verified copy without",
    completed("0", { card: true, all_verified: true, copy_files: "85", copied: "85" }),
    { tone: "success", detail: "85 files copied and verified" },
  ],
  [
    "an import in place",
    completed("2", { card: false, photos: "12", imported: "12" }),
    { tone: "warning", detail: "12 photos added · 2 problems" },
  ],
])("an outcome's warning says what it warns of: %s", (_, phase, notice) => {
  expect(outcomeNotice(phase)).toEqual(notice);
});

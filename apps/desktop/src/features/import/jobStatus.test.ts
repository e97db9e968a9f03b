import { expect, test } from "vitest";
import type { ImportCountsDto } from "@/ipc";
import { outcome } from "./jobStatus";

const counts = (given: Partial<ImportCountsDto>) =>
  new Proxy(given, { get: (all, key) => Reflect.get(all, key) ?? "0" }) as ImportCountsDto;

test.each([
  ["all of it new, in photos", { photos: "120", imported: "240" }, "120 photos added"],
  [
    "some of it there before, in files alike",
    { photos: "20540", imported: "10044", already_present: "10496" },
    "10,044 files added · 10,496 files already in the library",
  ],
  [
    "nothing new",
    { photos: "8", already_present: "8" },
    "No new photos · 8 files already in the library",
  ],
])("a finished import says what it added: %s", (_, given, text) => {
  expect(outcome(counts(given))).toBe(text);
});

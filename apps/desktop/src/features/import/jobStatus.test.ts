import { expect, test } from "vitest";
import type { ImportCountsDto, JobProgress } from "@/ipc";
import { jobStatus, outcome } from "./jobStatus";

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
  [
    "a folder filled again under the old names",
    { photos: "2", imported: "2", set_aside: "2" },
    "2 photos added · 2 older photos set aside: other photos took their files’ places",
  ],
  [
    "a file gone, and one whose place another took",
    { photos: "1", imported: "1", already_present: "3", marked_missing: "1", set_aside: "1" },
    "1 file added · 3 files already in the library · 1 missing · 1 older photo set aside: another photo took its file’s place",
  ],
])("a finished import says what it added: %s", (_, given, text) => {
  expect(outcome(counts(given))).toBe(text);
});

test.each([
  ["before it knows how many", {}, "Checking for missing files…", undefined],
  [
    "as it goes",
    { checked_for_missing: "1200", to_check_for_missing: "4800" },
    "Checking for missing files: 1,200 of 4,800",
    0.25,
  ],
])("a rescan tells how far it has looked for missing files: %s", (_, given, text, share) => {
  const progress = {
    job_id: "1",
    kind: "rescan",
    seq: "1",
    phase: { kind: "reconciling", counts: counts(given) },
  } satisfies JobProgress;
  expect(jobStatus(progress)).toEqual({ stage: "working", text, share });
});

test.each([
  ["a folder that went away", "source_gone", "Paused: the card or folder is no longer there."],
  [
    "a share that stopped answering",
    "source_not_answering",
    "Paused: the drive of the card or folder does not answer. Its photos are fine: resume once it answers.",
  ],
  [
    "a destination that stopped answering",
    "destination_not_answering",
    "Paused: the destination’s drive does not answer.",
  ],
] as const)("a paused import says why, and that it can go on: %s", (_, reason, text) => {
  const progress = {
    job_id: "1",
    kind: "import",
    seq: "1",
    phase: { kind: "paused", reason, counts: counts({ imported: "12" }) },
  } satisfies JobProgress;
  const status = jobStatus(progress);
  expect(status.stage).toBe("stopped");
  expect(status.text.startsWith(text)).toBe(true);
});

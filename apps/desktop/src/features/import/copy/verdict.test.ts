import { expect, test } from "vitest";
import type { ImportCountsDto } from "@/ipc";
import { ejectMessage } from "./eject";
import { copyVerdict } from "./verdict";

/** Ten files copied from a card; every counter that is not named is zero. */
function counts(changed: Partial<ImportCountsDto>) {
  const base = {
    card: true,
    copy_other: true,
    all_verified: false,
    copy_files: "10",
    copied: "10",
  };
  return new Proxy(
    { ...base, ...changed },
    { get: (all, key) => Reflect.get(all, key) ?? "0" },
  ) as ImportCountsDto;
}

test("a copy is called verified on the engine's word alone, and otherwise says why not", () => {
  expect(copyVerdict(counts({ all_verified: true }))).toBe("10 files copied and verified");
  expect(copyVerdict(counts({}))).toMatch(/^Not verified: .* Do not format the card\.$/);
  expect(copyVerdict(counts({ backup_incomplete: "2" }))).toContain("2 files not backed up");
  expect(copyVerdict(counts({ copy_other: false, copied: "9" }))).toContain(
    "1 other file left on the card",
  );
});

test.each([
  ["every file copied", {}, "10 files copied and verified"],
  [
    "some in the library already",
    { copied: "6", copy_duplicates: "4" },
    "6 files copied and verified · 4 already in the library",
  ],
  [
    "all in the library already",
    { copied: "0", copy_duplicates: "10" },
    "Nothing to copy: all 10 files are in the library already, verified",
  ],
  [
    "the one file in the library already",
    { copy_files: "1", copied: "0", copy_duplicates: "1" },
    "Nothing to copy: the one file is in the library already, verified",
  ],
])("a verified copy counts what it copied apart from what was there: %s", (_, more, text) => {
  expect(copyVerdict(counts({ all_verified: true, ...more }))).toBe(text);
});

test("a card that is back is not said to hold only what its copy verified, nor to be safe to format", () => {
  const back = copyVerdict(counts({ all_verified: true }), true);
  expect(back).toBe(
    "10 files copied and verified at the time. The card is in again: what it holds now was not checked. Import it to copy what is new.",
  );
  // Once read again, by the import sheet's estimate.
  expect(copyVerdict(counts({ all_verified: true }), true, "2")).toBe(
    "10 files copied and verified at the time. The card is in again: 2 photo files on it seem not to be in your library. Import it to copy them.",
  );
  expect(copyVerdict(counts({}), true)).toMatch(/^Not verified: .* Do not format the card\.$/);
  // Out again, ejected or pulled, it is no longer said to be in.
  for (const out of ["ejected", "already_removed"] as const) {
    expect(copyVerdict(counts({ all_verified: true }), true, "2", out)).toBe(
      "10 files copied and verified at the time.",
    );
  }
  expect(copyVerdict(counts({ all_verified: true }), true, null, "in_use")).toContain(
    "The card is in again",
  );
  expect(ejectMessage("ejected", true)).toBe(
    "The card can be taken out. Only what this copy brought was verified: what the card holds now was not checked.",
  );
  expect(ejectMessage("ejected", false)).toBe("The card can be taken out.");
  expect(ejectMessage("in_use", true)).toBe(ejectMessage("in_use", false));
});

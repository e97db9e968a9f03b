import { expect, test } from "vitest";
import type { ImportCountsDto } from "@/ipc";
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

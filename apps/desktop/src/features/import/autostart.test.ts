import { expect, test } from "vitest";
import type { ShootCullFactsDto } from "@/ipc";
import { type Circumstances, judgeAutostart } from "./autostart";

const shoot = (id: string, shoot_date: string | null, kind = "not_started") =>
  ({ id, name: id, shoot_date, cull: { kind } }) as ShootCullFactsDto;

const USUAL: Circumstances = {
  enabled: true,
  newPhotos: 5,
  shoots: [
    shoot("undated", null),
    shoot("sun", "30"),
    shoot("sat", "20"),
    shoot("fri", "10", "skipped"),
  ],
  passHeld: false,
  busy: false,
};

test("starts on the earliest shoot that has not been culled", () => {
  expect(judgeAutostart(USUAL)).toMatchObject({ outcome: "started", shoot: { id: "sat" } });
});

test.each<[Partial<Circumstances>, string, string]>([
  [{ enabled: false, newPhotos: 0 }, "none", "setting_off"],
  [{ newPhotos: 0 }, "none", "no_new_photos"],
  [{ shoots: undefined }, "none", "facts_failed"],
  [{ shoots: [shoot("a", null, "culling")], busy: true }, "none", "already_culled"],
  [{ newPhotos: 4 }, "offered", "few_photos"],
  [{ passHeld: true, busy: true }, "offered", "pass_held"],
  [{ busy: true }, "offered", "busy"],
])("%j: %s, %s", (change, outcome, reason) => {
  expect(judgeAutostart({ ...USUAL, ...change })).toMatchObject({ outcome, reason });
});

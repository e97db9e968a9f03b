import { expect, test, vi } from "vitest";
import { loadPreferences } from "@/preferences";
import { fakeNative } from "@/testing/native";
import { choices, choose, ratingMapping, requestFor } from "./choices";

const scope = { kind: "shoot", shoot_uid: "s" } as const;

test("the rating mapping is the one kept in the preferences, and a choice of it is kept there", async () => {
  const native = fakeNative({
    ui_preferences_get: () => ({
      version: 1,
      local_storage_imported: true,
      values: { "vorlen.handoff.rating-mapping": "flag_only" },
    }),
    ui_preferences_set: () => null,
  });
  await loadPreferences();
  const request = () =>
    requestFor({ ...choices.get(), mapping: ratingMapping.get() }, scope, undefined, undefined);
  expect(request()?.rating_mapping).toBe("flag_only");

  choose({ mapping: "one_star", besideOriginals: false });
  expect([ratingMapping.get(), choices.get().besideOriginals]).toEqual(["one_star", false]);
  await vi.waitFor(() =>
    expect(native.callsOf("ui_preferences_set")).toEqual([
      { key: "vorlen.handoff.rating-mapping", value: "one_star" },
    ]),
  );
});

import { expect, test, vi } from "vitest";
import { fakeNative, nativeError } from "@/testing/native";
import { loadPreferences, Preference, record, warmth } from ".";

test("a run of changes saves the first and the last", async () => {
  const native = fakeNative({ ui_preferences_set: () => null });
  for (const value of [1, 2, 3, 4]) warmth.choose(value);
  const saved = () => native.callsOf("ui_preferences_set").map((call) => call.value);
  await vi.waitFor(() => expect(saved()).toEqual(["1", "4"]));
});

test("a change that cannot be saved is taken back", async () => {
  fakeNative({ ui_preferences_set: () => Promise.reject(nativeError("io")) });
  const sidebar = new Preference("vorlen.sidebar", record({ open: true }));
  sidebar.choose({ open: false });
  expect(sidebar.get().open).toBe(false);
  await vi.waitFor(() => expect(sidebar.get().open).toBe(true));
});

test.each([
  ["{broken", { size: 3, layout: "grid" }],
  ["null", { size: 3, layout: "grid" }],
  ['{"size":"9","layout":"list"}', { size: 3, layout: "list" }],
  ['{"size":5,"layout":"mosaic","other":1}', { size: 5, layout: "grid" }],
])("a stored record keeps only its sound fields: %s", (text, expected) => {
  const codec = record({ size: 3, layout: "grid" }, { layout: ["grid", "list"] });
  expect(codec.read(text)).toEqual(expected);
});

test("the first load carries over what the page kept itself, and only the keys still kept", async () => {
  localStorage.setItem("vorlen.sidebar", '{"open":false}');
  localStorage.setItem("vorlen.details.open:grid", "true");
  localStorage.setItem("vorlen.remembered-jobs", "[]");
  const native = fakeNative({
    ui_preferences_get: () => ({ version: 1, local_storage_imported: false, values: {} }),
    ui_preferences_import: ({ values }) => ({ version: 1, local_storage_imported: true, values }),
  });
  const sidebar = new Preference("vorlen.sidebar", record({ open: true }));
  await loadPreferences();
  expect(native.callsOf("ui_preferences_import")).toEqual([
    { values: { "vorlen.sidebar": '{"open":false}', "vorlen.details.open:grid": "true" } },
  ]);
  expect(sidebar.get().open).toBe(false);

  fakeNative({
    ui_preferences_get: () => ({ version: 1, local_storage_imported: true, values: {} }),
    ui_preferences_import: () => expect.unreachable(),
  });
  await loadPreferences();
  localStorage.clear();
});

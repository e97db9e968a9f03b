import { QueryClientProvider } from "@tanstack/react-query";
import { render } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { ALL_PHOTOS, goToShoot, navigation } from "@/features/library/navigation";
import { queryClient, type ShootDto } from "@/ipc";
import { loadPreferences } from "@/preferences";
import { fakeNative } from "@/testing/native";
import { openOnRememberedShoot, uncheckedShoot, useRememberedShoot } from "./rememberedShoot";

function Window() {
  useRememberedShoot();
  return null;
}

/** A start of the page over preferences kept in `disk`, in a library that holds `shootIds`. */
async function start(disk: Map<string, string>, shootIds: string[]) {
  const shoots = shootIds.map((id) => ({ id, name: id, photo_count: "1" }) as ShootDto);
  const native = fakeNative({
    ui_preferences_get: () => ({
      version: 1,
      local_storage_imported: true,
      values: Object.fromEntries(disk),
    }),
    ui_preferences_set: ({ key, value }) => {
      disk.set(key, value);
      return null;
    },
    shoots_list_page: () =>
      ({ shoots, next_cursor: null, total: "2", library_photo_count: "2" }) as never,
  });
  navigation.begin(ALL_PHOTOS);
  queryClient.clear();
  await loadPreferences();
  openOnRememberedShoot();
  const shown = render(
    <QueryClientProvider client={queryClient}>
      <Window />
    </QueryClientProvider>,
  );
  await vi.waitFor(() => expect(native.callsOf("shoots_list_page")).toHaveLength(1));
  return shown;
}

test("after a restart the window opens on the shoot it was on, and on all photos after leaving it", async () => {
  const disk = new Map<string, string>();
  (await start(disk, ["harbour", "fjord"])).unmount();
  expect(navigation.get().here).toEqual(ALL_PHOTOS);

  const first = await start(disk, ["harbour", "fjord"]);
  goToShoot("fjord");
  await vi.waitFor(() => expect(disk.get("vorlen.sidebar")).toContain('"shoot":"fjord"'));
  first.unmount();

  await start(disk, ["harbour", "fjord"]);
  expect(navigation.get()).toEqual({
    behind: [],
    here: { kind: "shoot", shootId: "fjord" },
    ahead: [],
  });
  navigation.go(ALL_PHOTOS);
  await vi.waitFor(() => expect(disk.get("vorlen.sidebar")).toContain('"shoot":""'));
});

test("a remembered shoot that this library does not hold gives way to all photos", async () => {
  const disk = new Map([["vorlen.sidebar", '{"open":true,"shoot":"elsewhere"}']]);
  await start(disk, ["harbour"]);
  await vi.waitFor(() => expect(navigation.get().here).toEqual(ALL_PHOTOS));
  await vi.waitFor(() => expect(disk.get("vorlen.sidebar")).toContain('"shoot":""'));
});

// Until then the grid does not call it empty, as it would a shoot of this library without photos.
test("a remembered shoot stays unchecked until the listing of every shoot tells of it", async () => {
  for (const [held, here] of [
    [["harbour", "fjord"], { kind: "shoot", shootId: "fjord" }],
    [["harbour"], ALL_PHOTOS],
  ] as const) {
    const disk = new Map([["vorlen.sidebar", '{"open":true,"shoot":"fjord"}']]);
    const checked = vi.fn();
    const stop = uncheckedShoot.subscribe(() => checked(uncheckedShoot.get()));
    const shown = await start(disk, [...held]);
    await vi.waitFor(() => expect(uncheckedShoot.get()).toBeNull());
    expect(checked.mock.calls).toEqual([["fjord"], [null]]);
    expect(navigation.get().here).toEqual(here);
    stop();
    shown.unmount();
  }
});

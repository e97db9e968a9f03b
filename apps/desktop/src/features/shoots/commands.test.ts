import { expect, test, vi } from "vitest";
import { decisions } from "@/features/photos/decisions";
import type { SetCullResult, ShootAvailabilityDto, ShootChangedDto, ShootDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import type { MenuItem } from "@/ui";
import { shootMenu } from "./commands";

vi.mock("@/ui", async (original) => ({
  ...(await original<object>()),
  confirm: vi.fn(async () => true),
}));

const shoot = (availability: ShootAvailabilityDto, photo_count = "12") =>
  ({
    id: "s1",
    name: "Wedding",
    photo_count,
    availability,
    cull: { kind: "not_started" },
  }) as ShootDto;

const item = (label: string, of: ShootDto) =>
  shootMenu(of, () => {})
    .flat()
    .filter((entry): entry is MenuItem => Boolean(entry))
    .find((entry) => entry.label === label);
const disabled = (label: string, of: ShootDto) => item(label, of)?.disabled;

test.each<[ShootAvailabilityDto, string, boolean, boolean]>([
  ["online", "12", false, false],
  ["offline", "12", true, false],
  ["missing", "12", true, false],
  ["cloud", "12", true, true],
  ["online", "0", true, true],
])(
  "a shoot %s with %s photos: show disabled %s, copy disabled %s",
  (availability, count, show, copy) => {
    expect(disabled("Show in file manager", shoot(availability, count))).toBe(show);
    expect(disabled("Copy folder path", shoot(availability, count))).toBe(copy);
  },
);

test("decisions made while a shoot is being removed land without waiting for it", async () => {
  let finish: (answer: ShootChangedDto) => void = () => {};
  const native = fakeNative({
    catalog_set_cull: ({ request }) =>
      ({ changed: true, affected_ids: request.image_ids }) as SetCullResult,
    shoots_remove: () => new Promise((resolve) => (finish = resolve)),
  });
  decisions.decide(["1"], "pick", null);
  const removing = item("Remove from library…", shoot("online"))?.run?.();
  await vi.waitFor(() => expect(native.callsOf("shoots_remove")).toHaveLength(1));
  // The decision made before the removal landed before it.
  expect(native.callsOf("catalog_set_cull")).toHaveLength(1);

  decisions.decide(["2"], "reject", null);
  await vi.waitFor(() => expect(native.callsOf("catalog_set_cull")).toHaveLength(2));
  finish({ changed: true });
  await removing;
});

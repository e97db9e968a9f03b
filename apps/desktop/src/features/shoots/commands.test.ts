import { expect, test } from "vitest";
import type { ShootAvailabilityDto, ShootDto } from "@/ipc";
import type { MenuItem } from "@/ui";
import { shootMenu } from "./commands";

const shoot = (availability: ShootAvailabilityDto, photo_count = "12") =>
  ({
    id: "s1",
    name: "Wedding",
    photo_count,
    availability,
    cull: { kind: "not_started" },
  }) as ShootDto;

const disabled = (item: string, of: ShootDto) =>
  shootMenu(of, () => {})
    .flat()
    .filter((entry): entry is MenuItem => Boolean(entry))
    .find(({ label }) => label === item)?.disabled;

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

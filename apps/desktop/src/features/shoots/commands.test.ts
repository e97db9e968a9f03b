import { expect, test, vi } from "vitest";
import { catalogKey } from "@/features/library/catalog";
import { decisions } from "@/features/photos/decisions";
import {
  queryClient,
  type SetCullResult,
  type ShootAvailabilityDto,
  type ShootChangedDto,
  type ShootDto,
} from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import { confirm, type MenuItem } from "@/ui";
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

test("a removal that fails partway says what went and what is left, and offers the rest", async () => {
  const answers = ["fails", "goes"];
  const native = fakeNative({
    shoots_remove: () => {
      if (answers.shift() === "goes") return { changed: true };
      // Some parts went before this one failed; the list read again shows what is left.
      const left = shoot("online", "5");
      queryClient.setQueryData(catalogKey("shoots"), {
        pages: [{ shoots: [left] }],
        pageParams: [],
      });
      throw nativeError("catalog_failed", "the catalog operation failed");
    },
  });
  vi.mocked(confirm).mockClear();
  await item("Remove from library…", shoot("online"))?.run?.();
  expect(vi.mocked(confirm).mock.calls[1]?.[0]).toMatchObject({
    title: "“Wedding” is partly removed",
    description: "7 photos have left it; 5 photos are still in it. The catalog operation failed.",
    confirmLabel: "Remove the rest",
  });
  expect(native.callsOf("shoots_remove")).toHaveLength(2);
});

import { beforeEach, expect, test, vi } from "vitest";
import { openNewShoot } from "@/features/shoots/commands";
import { pickShoot } from "@/features/shoots/ShootPicker";
import type { GridActionResult, ShootDto } from "@/ipc";
import { range } from "@/lib/numbers";
import { fakeNative, nativeError } from "@/testing/native";
import { confirm, toast } from "@/ui";
import { addToShoot, moveToShoot } from "./shootEdits";

vi.mock("@/ui", async (original) => ({
  ...(await original<object>()),
  confirm: vi.fn(async () => true),
  toast: vi.fn(),
}));
vi.mock("@/features/shoots/ShootPicker", () => ({ pickShoot: vi.fn() }));
vi.mock("@/features/shoots/commands", () => ({ openNewShoot: vi.fn() }));

const IDS = range(1, 2500).map(String);
const title = () => vi.mocked(confirm).mock.calls.map(([question]) => question.title);

beforeEach(() => {
  vi.mocked(confirm).mockClear();
  vi.mocked(toast).mockClear();
  vi.mocked(pickShoot).mockResolvedValue({ id: "t", name: "Fjord" } as ShootDto);
});

test("a move from every photo asks once, before the first call, whether shoots lose photos", async () => {
  const native = fakeNative({
    catalog_grid_move_preview: ({ request }) => ({
      // Only the last call finds photos of a second shoot.
      shoot_uids: request.image_ids.includes("2500") ? ["a", "b"] : ["a"],
    }),
    catalog_grid_move_to_shoot: ({ request }) => {
      if (!request.confirm_multiple) throw nativeError("move_confirmation_required");
      return { changed: true, shoot_uid: null };
    },
  });
  vi.mocked(confirm).mockResolvedValueOnce(false);
  await moveToShoot(IDS);
  expect(title()).toEqual(["Move photos out of several shoots?"]);
  expect(native.callsOf("catalog_grid_move_to_shoot")).toEqual([]);

  await moveToShoot(IDS);
  const moves = native.callsOf("catalog_grid_move_to_shoot").map(({ request }) => request);
  expect(moves.map((move) => [move.image_ids.length, move.confirm_multiple])).toEqual([
    [1000, true],
    [1000, true],
    [500, true],
  ]);
  expect(toast).toHaveBeenCalledWith(
    expect.objectContaining({ text: "2,500 photos moved to “Fjord”" }),
  );
});

test("an edit that fails partway says what was done and what is left, and sends only the rest", async () => {
  let refuse = true;
  const native = fakeNative({
    catalog_grid_add_to_shoot: ({ request }) => {
      if (request.image_ids[0] === "2001" && refuse) {
        refuse = false;
        throw nativeError("catalog_failed", "the catalog operation failed");
      }
      return { changed: true, shoot_uid: request.shoot_uid ? null : "new-1" } as GridActionResult;
    },
  });
  vi.mocked(pickShoot).mockResolvedValue("new");
  await addToShoot(IDS);
  expect(openNewShoot).toHaveBeenCalledTimes(1);
  expect(openNewShoot).toHaveBeenCalledWith("new-1");
  expect(vi.mocked(confirm).mock.calls[0]?.[0]).toMatchObject({
    title: "Added 2,000 of 2,500 photos to the new shoot",
    description: "500 photos were not added. The catalog operation failed.",
    confirmLabel: "Add the rest",
  });
  const sent = native.callsOf("catalog_grid_add_to_shoot").map(({ request }) => request);
  expect(sent.map((add) => [add.image_ids[0], add.shoot_uid])).toEqual([
    ["1", null],
    ["1001", "new-1"],
    ["2001", "new-1"],
    ["2001", "new-1"],
  ]);
});

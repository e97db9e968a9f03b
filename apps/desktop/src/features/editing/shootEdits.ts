import { currentShootId, goToShoot } from "@/features/library/navigation";
import { inBatches } from "@/features/photos/decisions";
import { openNewShoot } from "@/features/shoots/commands";
import { pickShoot } from "@/features/shoots/ShootPicker";
import { errorCode, type GridActionResult, invoke } from "@/ipc";
import { plural } from "@/lib/format";
import { confirm, toast } from "@/ui";

type Transfer = (image_ids: string[], target: string | null) => Promise<GridActionResult>;

/** Asks for a shoot, and returns the function that sends the photos there. */
async function askForShoot(verb: "Add" | "Move", ids: string[]) {
  const photos = plural(ids.length, "photo");
  const picked = await pickShoot(`${verb} ${photos} to a shoot`);
  if (!picked) return undefined;
  // A new shoot is made by the first call, and the rest go to the same one.
  let target = picked === "new" ? null : picked.id;
  return async (transfer: Transfer) => {
    const results = await inBatches(ids, async (batch) => {
      const result = await transfer(batch, target);
      target ??= result.shoot_uid;
      return result;
    });
    if (picked === "new") return target && openNewShoot(target);
    const done = `${photos} ${verb === "Add" ? "added" : "moved"} to “${picked.name}”`;
    toast({
      text: results.some((result) => result.changed) ? done : `Already in “${picked.name}”`,
      action: { label: "Show", run: () => goToShoot(picked.id) },
    });
  };
}

export async function addToShoot(ids: string[]) {
  const send = await askForShoot("Add", ids);
  await send?.((image_ids, shoot_uid) =>
    invoke("catalog_grid_add_to_shoot", { request: { image_ids, shoot_uid } }),
  );
}

export async function moveToShoot(ids: string[]) {
  const source_shoot_uid = currentShootId();
  const send = await askForShoot("Move", ids);
  const move = (confirm_multiple: boolean) =>
    send?.((image_ids, target_shoot_uid) =>
      invoke("catalog_grid_move_to_shoot", {
        request: { image_ids, source_shoot_uid, target_shoot_uid, confirm_multiple },
      }),
    );
  try {
    await move(false);
  } catch (error) {
    if (errorCode(error) !== "move_confirmation_required") throw error;
    const confirmed = await confirm({
      title: "Move photos out of several shoots?",
      description: "These photos are in more than one shoot. They will leave all of them.",
      confirmLabel: "Move",
    });
    if (confirmed) await move(true);
  }
}

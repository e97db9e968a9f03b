import { currentShootId, goToShoot } from "@/features/library/navigation";
import { inBatches } from "@/features/photos/decisions";
import { openNewShoot } from "@/features/shoots/commands";
import { pickShoot } from "@/features/shoots/ShootPicker";
import { errorMessage, type GridActionResult, invoke } from "@/ipc";
import { formatCount, plural } from "@/lib/format";
import { confirm, toast } from "@/ui";

type Transfer = (image_ids: string[], target: string | null) => Promise<GridActionResult>;

const DONE = { Add: "added", Move: "moved" };

/**
 * Sends the photos in calls of their own. A new shoot is made by the first call, and the rest go
 * to the same one. A call that fails after others landed answers how far they came, and why.
 */
async function transferAll(ids: readonly string[], to: string | null, transfer: Transfer) {
  const sent = { count: 0, target: to, changed: false };
  try {
    await inBatches(ids, async (batch) => {
      const result = await transfer(batch, sent.target);
      sent.target ??= result.shoot_uid;
      sent.changed ||= result.changed;
      sent.count += batch.length;
    });
    return sent;
  } catch (failure) {
    if (sent.count === 0) throw failure;
    return { ...sent, failure };
  }
}

/** Asks for a shoot, and returns the function that sends the photos there. */
async function askForShoot(verb: "Add" | "Move", ids: string[]) {
  const chosen = await pickShoot(`${verb} ${plural(ids.length, "photo")} to a shoot`);
  if (!chosen) return undefined;
  const picked = chosen;
  let target = picked === "new" ? null : picked.id;
  const name = () => (picked === "new" ? "the new shoot" : `“${picked.name}”`);

  async function send(transfer: Transfer, rest = ids, before = { count: 0, changed: false }) {
    const sent = await transferAll(rest, target, transfer);
    const count = before.count + sent.count;
    const changed = before.changed || sent.changed;
    // A shoot made by the first call holds its photos whatever becomes of the rest.
    if (picked === "new" && !target && sent.target) await openNewShoot(sent.target);
    target = sent.target;
    if ("failure" in sent) {
      const left = rest.slice(sent.count);
      const confirmed = await confirm({
        title: `${verb === "Add" ? "Added" : "Moved"} ${formatCount(count)} of ${plural(count + left.length, "photo")} to ${name()}`,
        description: `${plural(left.length, "photo was", "photos were")} not ${DONE[verb]}. ${errorMessage(sent.failure)}`,
        confirmLabel: `${verb} the rest`,
      });
      if (confirmed) await send(transfer, left, { count, changed });
      return;
    }
    if (picked === "new") return;
    const shown = picked.id;
    toast({
      text: changed
        ? `${plural(count, "photo")} ${DONE[verb]} to ${name()}`
        : `Already in ${name()}`,
      action: { label: "Show", run: () => goToShoot(shown) },
    });
  }
  return { target, name, send };
}

export async function addToShoot(ids: string[]) {
  const shoot = await askForShoot("Add", ids);
  await shoot?.send((image_ids, shoot_uid) =>
    invoke("catalog_grid_add_to_shoot", { request: { image_ids, shoot_uid } }),
  );
}

/**
 * Whether the user lets the photos leave each shoot they are in, asked once before any of them
 * moves: the move itself would ask call by call, after the first calls had moved theirs.
 */
async function mayLeaveSeveralShoots(
  ids: readonly string[],
  { target, name }: { target: string | null; name: () => string },
) {
  const previews = await inBatches(ids, (image_ids) =>
    invoke("catalog_grid_move_preview", { request: { image_ids } }),
  );
  const shoots = new Set(previews.flatMap((preview) => preview.shoot_uids));
  if (shoots.size < 2) return { proceed: true, confirmed: false };
  const confirmed = await confirm({
    title: "Move photos out of several shoots?",
    description: `These photos are in ${formatCount(shoots.size)} shoots. They will leave ${target && shoots.has(target) ? `all but ${name()}` : "all of them"}.`,
    confirmLabel: "Move",
  });
  return { proceed: confirmed, confirmed };
}

export async function moveToShoot(ids: string[]) {
  const source_shoot_uid = currentShootId();
  const shoot = await askForShoot("Move", ids);
  if (!shoot) return;
  const { proceed, confirmed } = source_shoot_uid
    ? { proceed: true, confirmed: false }
    : await mayLeaveSeveralShoots(ids, shoot);
  if (!proceed) return;
  await shoot.send((image_ids, target_shoot_uid) =>
    invoke("catalog_grid_move_to_shoot", {
      request: { image_ids, source_shoot_uid, target_shoot_uid, confirm_multiple: confirmed },
    }),
  );
}

import type { InfiniteData } from "@tanstack/react-query";
import { CircleSlash, Copy, FolderOpen, Pencil, Trash2 } from "lucide-react";
import { keysOf } from "@/actions";
import { catalogKey, rereadCatalog } from "@/features/library/catalog";
import { goToShoot, navigation } from "@/features/library/navigation";
import { decisions } from "@/features/photos/decisions";
import { errorMessage, invoke, queryClient, type ShootDto, type ShootsPageDto } from "@/ipc";
import { plural } from "@/lib/format";
import { Store } from "@/lib/store";
import { confirm, dismissToast, type MenuGroups, toast, toastFailure, toastWhileLong } from "@/ui";

/** The shoots removed from the library while this window was open. */
export const removedShoots = new Store<ReadonlySet<string>>(new Set());

/** The shoot whose title in the header is being edited. */
export const retitling = new Store<string | undefined>(undefined);

/** Opens a shoot that has just been made, with its name ready to be typed. */
export async function openNewShoot(shootId: string) {
  await rereadCatalog();
  goToShoot(shootId);
  retitling.set(shootId);
}

export function createShoot() {
  return invoke("shoots_create").then(
    ({ shoot_id }) => openNewShoot(shoot_id),
    toastFailure("The shoot could not be created"),
  );
}

export function renameShoot(shoot_id: string, name: string) {
  return invoke("shoots_rename", { request: { shoot_id, name } }).then(
    rereadCatalog,
    toastFailure("The shoot could not be renamed"),
  );
}

/** How many photos the shoot has now, as the catalog is read again, if the list has it. */
async function photosLeftIn(shootId: string) {
  await rereadCatalog();
  const pages = queryClient.getQueryData<InfiniteData<ShootsPageDto>>(catalogKey("shoots"));
  const shoot = pages?.pages.flatMap((page) => page.shoots).find(({ id }) => id === shootId);
  return shoot && Number(shoot.photo_count);
}

/**
 * A large shoot goes in parts. One that fails after others went leaves the shoot with fewer
 * photos; that is said, with why, and the rest is offered.
 */
async function removeInParts({ id, name, photo_count }: ShootDto) {
  // The decisions made so far land first; those made while a large shoot goes need not wait.
  await decisions.inTurn(async () => {});
  const removing = { key: `remove-${id}`, text: `Removing “${name}”…` };
  try {
    await toastWhileLong(invoke("shoots_remove", { request: { shoot_id: id } }), removing);
  } catch (failure) {
    dismissToast(removing.key);
    const left = await photosLeftIn(id);
    if (left === undefined || left >= Number(photo_count)) throw failure;
    const gone = Number(photo_count) - left;
    const confirmed = await confirm({
      title: `“${name}” is partly removed`,
      description: `${plural(gone, "photo has", "photos have")} left it; ${plural(left, "photo is", "photos are")} still in it. ${errorMessage(failure)}`,
      confirmLabel: "Remove the rest",
      danger: true,
    });
    if (confirmed) await removeInParts({ id, name, photo_count: String(left) } as ShootDto);
    return;
  } finally {
    dismissToast(removing.key);
  }
  navigation.forget(id);
  removedShoots.update((removed) => new Set(removed).add(id));
  await rereadCatalog();
}

async function removeShoot(shoot: ShootDto) {
  const { name, photo_count } = shoot;
  const confirmed = await confirm({
    title: `Remove “${name}” from the library?`,
    description:
      Number(photo_count) === 0
        ? "The shoot is empty."
        : `The shoot and its ${plural(photo_count, "photo")} leave the library, with their decisions; photos that are in another shoot too stay there. The files on disk are not touched. This cannot be undone.`,
    confirmLabel: "Remove shoot",
    danger: true,
  });
  if (confirmed) await removeInParts(shoot);
}

export function shootMenu(shoot: ShootDto, startRenaming: () => void): MenuGroups {
  const request = { shoot_id: shoot.id };
  const skipped = shoot.cull.kind === "skipped";
  const empty = Number(shoot.photo_count) === 0;
  const unreachable = shoot.availability !== "online" || empty;
  // Where the photos were is worth knowing while their drive is away, to go and find it.
  const pathless = empty || shoot.availability === "cloud";
  return [
    [
      { label: "Rename", icon: Pencil, keys: keysOf("sidebar.rename"), run: startRenaming },
      {
        label: skipped ? "Don’t skip culling" : "Skip culling",
        icon: CircleSlash,
        run: () =>
          invoke("shoots_set_skipped", { request: { ...request, skipped: !skipped } }).catch(
            toastFailure("The shoot could not be changed"),
          ),
      },
    ],
    [
      {
        label: "Show in file manager",
        icon: FolderOpen,
        disabled: unreachable,
        run: () =>
          invoke("shoots_reveal", { request }).catch(toastFailure("The folder could not be shown")),
      },
      {
        label: "Copy folder path",
        icon: Copy,
        disabled: pathless,
        run: () =>
          invoke("shoots_copy_path", { request }).then(
            () => toast({ text: "Folder path copied" }),
            toastFailure("The path could not be copied"),
          ),
      },
    ],
    [
      {
        label: "Remove from library…",
        icon: Trash2,
        danger: true,
        run: () => removeShoot(shoot).catch(toastFailure("The shoot could not be removed")),
      },
    ],
  ];
}

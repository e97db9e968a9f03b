import { useQuery } from "@tanstack/react-query";
import { useActions } from "@/actions";
import { catalogKey } from "@/features/library/catalog";
import { photos } from "@/features/photos/view";
import { absence } from "@/features/shoots/queries";
import { invoke, type ShootDto } from "@/ipc";
import { useObserved } from "@/lib/store";
import { Button, Notice } from "@/ui";
import {
  locateFolder,
  locateOriginal,
  reconnectFolder,
  toastLookFailure,
  useFolders,
} from "./folders";

/** Look again for the folders out of reach, and locate each of them, named if there are several. */
export function FolderOffers({ folders }: { folders: { root_id: string; name: string }[] }) {
  const lookAgain = () =>
    Promise.all(folders.map(({ root_id }) => reconnectFolder(root_id))).catch(
      toastLookFailure(
        "The folder could not be checked",
        folders.map(({ root_id }) => root_id),
      ),
    );
  return (
    <>
      <Button size="small" variant="quiet" onClick={lookAgain}>
        Look again
      </Button>
      {folders.map(({ root_id, name }) => (
        <Button key={root_id} size="small" onClick={() => locateFolder(root_id)}>
          {folders.length > 1 ? `Locate “${name}”…` : "Locate…"}
        </Button>
      ))}
    </>
  );
}

/** Explains why a shoot's originals are out of reach, and offers to find them. */
export function AbsentShoot({ shoot, className }: { shoot: ShootDto; className?: string }) {
  const lost = shoot.availability === "offline" || shoot.availability === "missing";
  const { data: folders = [] } = useQuery({
    queryKey: catalogKey("shoot-folders", shoot.id),
    queryFn: () => invoke("catalog_shoot_roots", { shootId: shoot.id }),
    enabled: lost,
  });
  const reachable = new Set(
    useFolders()
      .data?.filter(({ status }) => status === "online")
      .map(({ root_id }) => root_id),
  );
  const first = folders.find(({ root_id }) => !reachable.has(root_id)) ?? folders[0];
  useActions({ "folder.locate": lost && first && (() => locateFolder(first.root_id)) });
  if (shoot.availability === "not_answering") {
    return (
      <Notice className={className ?? "notice-banner"}>
        {absence(shoot)} {shoot.has_cached_previews && "You can still cull from the previews."}
      </Notice>
    );
  }
  if (shoot.availability === "set_aside")
    return <ReplacedShoot shoot={shoot} className={className} />;
  if (!lost) return null;

  const actions = (
    <FolderOffers folders={folders.map(({ root_id, label }) => ({ root_id, name: label }))} />
  );
  return (
    <Notice tone="warning" className={className ?? "notice-banner"} actions={actions}>
      {absence(shoot)} {shoot.has_cached_previews && "You can still cull from the previews."}
    </Notice>
  );
}

/**
 * Other files took the places of all of the shoot's photos, as in a folder that was emptied and
 * filled again: the folder is where it was, so only each photo's own original can be located.
 */
function ReplacedShoot({ shoot, className }: { shoot: ShootDto; className?: string }) {
  const current = useObserved(photos, () => photos.current);
  const actions = current?.missing && (
    <Button size="small" onClick={() => locateOriginal(current.source_id)}>
      Locate original…
    </Button>
  );
  return (
    <Notice tone="warning" className={className ?? "notice-banner"} actions={actions || undefined}>
      {absence(shoot)} Each photo’s own original can be located from its menu.
      {shoot.has_cached_previews && " You can still cull from the previews."}
    </Notice>
  );
}

import { useQuery } from "@tanstack/react-query";
import { FolderSearch, RefreshCw, Trash2 } from "lucide-react";
import { startRescan } from "@/features/import/jobs";
import { noteCatalogChange, photosKey } from "@/features/library/catalog";
import { retryFailedPictures } from "@/features/photos/Thumbnail";
import {
  errorCode,
  errorMessage,
  IpcError,
  invoke,
  type LocateResultDto,
  queryClient,
  type RootListDto,
  toldAs,
  useNativeEvent,
} from "@/ipc";
import { confirm, type MenuGroups, toast, toastFailure, toastFollowing } from "@/ui";

export const FOLDERS = photosKey("folders");

/**
 * How often a listing refused while another look still holds one of its folders is asked again, and
 * how long after each refusal: asked again at once, it would be refused again.
 */
export const LISTING_RETRIES = 4;
export const LISTING_RETRY_MS = 500;

export function useFolders() {
  return useQuery({
    queryKey: FOLDERS,
    queryFn: () => invoke("catalog_list_roots"),
    retry: (failures, error) => failures < LISTING_RETRIES && errorCode(error) === "relink_retry",
    retryDelay: (failures) => LISTING_RETRY_MS * (failures + 1),
  });
}

function announceFound(found: LocateResultDto | null) {
  if (!found) return;
  retryFailedPictures();
  toast({ tone: "success", text: `Found “${found.label}”` });
}

/** The refusals of a folder picked for another, in words that say which folder it is. */
function locateWords(error: unknown) {
  const detail = error instanceof IpcError ? error.detail : undefined;
  const existing =
    typeof detail === "object" && detail !== null && "existing_root_id" in detail
      ? detail.existing_root_id
      : undefined;
  const name = queryClient
    .getQueryData<RootListDto[]>(FOLDERS)
    ?.find(({ root_id }) => root_id === existing)?.name;
  return {
    root_elsewhere: name
      ? `It is already the library’s folder “${name}”, at another place.`
      : "It is already another folder of the library, at another place.",
    root_overlap: "It holds another folder of the library, or lies inside one.",
  };
}

export function locateFolder(rootId: string) {
  return invoke("catalog_locate_folder", { rootId }).then(announceFound, (error: unknown) =>
    toastFailure("That folder could not be used")(toldAs(locateWords(error), error)),
  );
}

export function locateOriginal(imageId: string) {
  return invoke("catalog_locate_original", { imageId }).then(
    announceFound,
    toastFailure("That file could not be used"),
  );
}

/** Says which drives came back, whose folders were found again by themselves, and shows their pictures. */
export function useReconnectedFolders() {
  useNativeEvent("folders-reconnected", ({ drives }) => {
    retryFailedPictures();
    for (const drive of drives) {
      toast({ tone: "success", text: `“${drive}” is connected again`, detail: "Its photos show." });
    }
  });
}

const NOT_ANSWERING = "drive_not_answering";

/** Looks for a folder again, as after its drive was connected. */
export async function reconnectFolder(root_id: string) {
  try {
    await invoke("catalog_refresh_root", { request: { root_id } });
  } catch (error) {
    // The folder, its shoots and their pictures are then told as waiting on the drive, and so asked
    // for again until it answers.
    if (errorCode(error) === NOT_ANSWERING) {
      retryFailedPictures();
      noteCatalogChange();
    }
    throw error;
  }
  retryFailedPictures();
  noteCatalogChange();
}

/** Whether a listing of the folders read since `since` has the drive of each of `rootIds` answer. */
function answerSince(since: number, rootIds: readonly string[]) {
  const { data, dataUpdatedAt = 0 } = queryClient.getQueryState<RootListDto[]>(FOLDERS) ?? {};
  const answers = (id: string) =>
    data?.find((root) => root.root_id === id)?.status !== "not_answering";
  return data !== undefined && dataUpdatedAt >= since && rootIds.every(answers);
}

/**
 * Says why the folders of `rootIds` could not be looked for again: a drive does not answer, or else
 * `text`. That a drive does not answer goes once the folders are listed with their drives answering.
 */
export function toastLookFailure(text: string, rootIds: readonly string[]) {
  return (error: unknown): undefined => {
    if (errorCode(error) !== NOT_ANSWERING) return toastFailure(text)(error);
    const since = Date.now();
    const words = {
      tone: "info",
      text: errorMessage(error),
      detail: "This folder’s photos show once it does.",
    } as const;
    toastFollowing(words.text, queryClient.getQueryCache(), () =>
      answerSince(since, rootIds) ? undefined : words,
    );
  };
}

async function rescanFolder({ root_id, name, status }: RootListDto) {
  await reconnectFolder(root_id);
  if (status === "online") await startRescan(root_id, name);
}

/** Only a folder that no photo of the library is in any more can go. */
async function removeFolder({ root_id, name }: RootListDto) {
  const confirmed = await confirm({
    title: `Remove the folder “${name}” from the library?`,
    description:
      "The library forgets this folder, which holds none of its photos any more. Nothing on disk is touched.",
    confirmLabel: "Remove folder",
  });
  if (!confirmed) return;
  await invoke("catalog_remove_root", { request: { root_id } }).then(
    noteCatalogChange,
    toastFailure("The folder could not be removed"),
  );
}

export function folderMenu(folder: RootListDto): MenuGroups {
  const { root_id, status } = folder;
  const rescan = () =>
    rescanFolder(folder).catch(toastLookFailure("The folder could not be scanned", [root_id]));
  return [
    [
      { label: status === "online" ? "Rescan" : "Look again", icon: RefreshCw, run: rescan },
      { label: "Locate…", icon: FolderSearch, run: () => locateFolder(root_id) },
    ],
    [
      Number(folder.images) === 0
        ? { label: "Remove from library…", icon: Trash2, run: () => removeFolder(folder) }
        : {
            label: "Only an empty folder can be removed",
            icon: Trash2,
            disabled: true,
            run: () => {},
          },
    ],
  ];
}

import { useEffect, useRef } from "react";
import { FOLDERS, useFolders } from "@/features/folders/folders";
import { catalogKey, noteCatalogChange } from "@/features/library/catalog";
import { DRIVE_RETRY_MS, retryFailedPictures } from "@/features/photos/Thumbnail";
import { queryClient } from "@/ipc";
import { useShoots } from "./queries";

/**
 * The first ask comes sooner: a share that is slow but answers outlasts the first look after a
 * launch, and is known to be slow by the time the look has ended.
 */
export const FIRST_ASK_MS = 2000;

const askAgain = () => {
  void queryClient.invalidateQueries({ queryKey: catalogKey("shoots") });
  void queryClient.invalidateQueries({ queryKey: FOLDERS });
};

/**
 * While the drive of a shoot or folder does not answer, asks again now and then where the photos
 * are; once it answers, all is read again and the pictures that could not be shown try again, as
 * after a folder was looked for again.
 */
export function useDrivesAskedAgain() {
  const { shoots } = useShoots();
  const folders = useFolders().data;
  const waiting =
    !!shoots?.some(({ availability }) => availability === "not_answering") ||
    !!folders?.some(({ status }) => status === "not_answering");
  const waited = useRef(false);
  useEffect(() => {
    if (waited.current && !waiting) {
      retryFailedPictures();
      noteCatalogChange();
    }
    waited.current = waiting;
    if (!waiting) return;
    const first = setTimeout(askAgain, FIRST_ASK_MS);
    const timer = setInterval(askAgain, DRIVE_RETRY_MS);
    return () => {
      clearTimeout(first);
      clearInterval(timer);
    };
  }, [waiting]);
}

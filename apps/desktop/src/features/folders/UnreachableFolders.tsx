import { useActions } from "@/actions";
import { Notice } from "@/ui";
import { FolderOffers } from "./AbsentShoot";
import { locateFolder, useFolders } from "./folders";

/**
 * Offers to look again for the library's folders that are out of reach, or to locate them, where
 * the photo shown belongs to no shoot on screen, as in All photos or a search. Its own folder is
 * one of these, and is named when there are several.
 */
export function UnreachableFolders({ className }: { className?: string }) {
  // One whose drive does not answer is asked again by itself, and its pictures say so.
  const lost = (useFolders().data ?? []).filter(
    ({ status }) => status === "offline" || status === "missing",
  );
  const only = lost.length === 1 ? lost[0] : undefined;
  useActions({ "folder.locate": only && (() => locateFolder(only.root_id)) });
  if (lost.length === 0) return null;

  const actions = <FolderOffers folders={lost} />;
  const where = only ? `Its folder “${only.name}”` : "Its folder";
  return (
    <Notice tone="warning" className={className} actions={actions}>
      {where} has moved, or its drive is not connected.
    </Notice>
  );
}

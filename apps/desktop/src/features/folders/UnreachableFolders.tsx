import { useActions } from "@/actions";
import { Button, Notice, toastFailure } from "@/ui";
import { locateFolder, reconnectFolder, useFolders } from "./folders";

/**
 * Offers to look again for the library's folders that are out of reach, or to locate them, where
 * the photo shown belongs to no shoot on screen, as in All photos or a search. Its own folder is
 * one of these, and is named when there are several.
 */
export function UnreachableFolders({ className }: { className?: string }) {
  const lost = (useFolders().data ?? []).filter(({ status }) => status !== "online");
  const only = lost.length === 1 ? lost[0] : undefined;
  useActions({ "folder.locate": only && (() => locateFolder(only.root_id)) });
  if (lost.length === 0) return null;

  const lookAgain = () =>
    Promise.all(lost.map(({ root_id }) => reconnectFolder(root_id))).catch(
      toastFailure("The folder could not be checked"),
    );
  const actions = (
    <>
      <Button size="small" variant="quiet" onClick={lookAgain}>
        Look again
      </Button>
      {lost.map(({ root_id, name }) => (
        <Button key={root_id} size="small" onClick={() => locateFolder(root_id)}>
          {only ? "Locate…" : `Locate “${name}”…`}
        </Button>
      ))}
    </>
  );
  const where = only ? `Its folder “${only.name}”` : "Its folder";
  return (
    <Notice tone="warning" className={className} actions={actions}>
      {where} has moved, or its drive is not connected.
    </Notice>
  );
}

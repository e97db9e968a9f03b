import { useQuery } from "@tanstack/react-query";
import { errorMessage, invoke } from "@/ipc";
import { plural } from "@/lib/format";
import { Button, Notice } from "@/ui";

/** As many as the list shows before it folds the rest into one line. */
const SHOWN = 5;

/** The shoots that importing the source by folder would make, the name of its own photos apart. */
export function useFolderShoots(token: string, wanted: boolean) {
  return useQuery({
    queryKey: ["source-folder-shoots", token],
    queryFn: () => invoke("import_propose_shoots", { request: proposal(token, true) }),
    enabled: wanted,
    gcTime: 0,
  });
}

/** The name that a single shoot of the whole source is given unless the user types another. */
export function useProposedName(token: string) {
  return useQuery({
    queryKey: ["source-proposed-name", token],
    queryFn: () => invoke("import_propose_shoots", { request: proposal(token, false) }),
    select: ({ shoots }) => shoots[0]?.name ?? null,
    gcTime: 0,
  });
}

function proposal(token: string, per_subfolder: boolean) {
  return { token, per_subfolder, with_dates: false };
}

interface Props {
  shoots: ReturnType<typeof useFolderShoots>;
  /** What the photos that lie in the folder itself are called. */
  name: string;
}

/** A short list of the shoots that grouping by folder makes, so none comes as a surprise. */
export function ShootProposals({ shoots: { data, error, isPending, refetch }, name }: Props) {
  if (error) {
    return (
      <Notice
        tone="error"
        actions={
          <Button size="small" onClick={() => refetch()}>
            Try again
          </Button>
        }
      >
        The subfolders could not be listed. {errorMessage(error)}
      </Notice>
    );
  }
  if (isPending) return <p className="import-reading">Listing the subfolders…</p>;
  const listed = data.shoots;
  const unlisted = listed.length - SHOWN;
  return (
    <ul className="import-list import-shoots" aria-label="Shoots to be made">
      {listed
        .slice(0, unlisted > 1 ? SHOWN : listed.length)
        .map(({ key, name: proposed, photo_count }) => (
          <li key={key} title={key === "." ? undefined : key}>
            <span className="truncate spacer">
              {key === "." ? name || "Photos outside a subfolder" : (proposed ?? key)}
            </span>
            {key === "." && <span className="faint">Outside a subfolder</span>}
            {key !== "." && !proposed && <span className="faint">No shoot: the name is blank</span>}
            {photo_count && (
              <span className="faint">{plural(photo_count, "photo")} already in the library</span>
            )}
          </li>
        ))}
      {unlisted > 1 && <li className="faint">And {plural(unlisted, "more shoot")}</li>}
    </ul>
  );
}

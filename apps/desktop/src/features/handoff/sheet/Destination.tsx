import { FolderOpen } from "lucide-react";
import type { HandoffPrepared } from "@/ipc";
import { Button, Notice } from "@/ui";
import { FolderList } from "../Folders";
import type { FolderChoice } from "./useHandoffPlan";

interface Props {
  folder: FolderChoice;
  plan: HandoffPrepared | undefined;
  fitsInShoot: boolean;
}

/** The one folder that copies or renditions go to. */
export function Destination({ folder, plan, fitsInShoot }: Props) {
  const shown = folder.chosen ? [folder.chosen] : (plan?.destinations ?? []);
  const changes = () => (
    <>
      {fitsInShoot && folder.chosen && (
        <Button size="small" variant="quiet" onClick={folder.goInShoot}>
          Inside the shoot
        </Button>
      )}
      <Button size="small" onClick={folder.pick}>
        Change…
      </Button>
    </>
  );
  return (
    <>
      {folder.lastIsGone && <Notice>The folder of your last Selects is not available.</Notice>}
      {shown.length > 0 ? (
        <FolderList folders={shown} action={changes} />
      ) : (
        <div className="handoff-folder">
          <FolderOpen aria-hidden />
          <span className="spacer soft">Where should the files go?</span>
          <Button size="small" onClick={folder.pick}>
            Choose folder…
          </Button>
        </div>
      )}
    </>
  );
}

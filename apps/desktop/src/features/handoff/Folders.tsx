import { Folder } from "lucide-react";
import type { ReactNode } from "react";
import { type HandoffDestinationDto, invoke } from "@/ipc";
import { formatCount } from "@/lib/format";
import "./handoff.css";

const MOST_AT_FIRST_SIGHT = 3;

export interface FolderSet {
  destinations: HandoffDestinationDto[];
  remembered_tokens: string[];
}

export const notYetApproved = ({ destinations, remembered_tokens }: FolderSet) =>
  destinations.filter(({ token }) => !remembered_tokens.includes(token));

/** Passes on the user's yes to all of these folders. */
export function approve(folders: FolderSet) {
  const tokens = folders.destinations.map(({ token }) => token);
  const consented_tokens = notYetApproved(folders).map(({ token }) => token);
  return invoke("handoff_confirm_destinations", { request: { tokens, consented_tokens } });
}

/** What the user should know about these folders before anything is written there. */
export function folderWarnings(folders: HandoffDestinationDto[]) {
  return [
    folders.some(({ synced }) => synced) &&
      "A cloud service syncs this location, so it will upload the files.",
    folders.some(({ network }) => network) &&
      "This location is on the network. Stay connected until the hand-off ends.",
  ].filter((warning) => warning !== false);
}

interface Props {
  folders: HandoffDestinationDto[];
  action?(folder: HandoffDestinationDto): ReactNode;
}

export function FolderList({ folders, action }: Props) {
  return (
    <div>
      <ul className="handoff-folders" aria-label="Folders">
        {folders.map((folder) => (
          <li key={folder.token} className="handoff-folder">
            <Folder aria-hidden />
            <div className="spacer">
              <div className="truncate">{folder.label.join(" › ")}</div>
              <div className="setting-hint truncate selectable" title={folder.path}>
                {folder.path}
              </div>
            </div>
            {action?.(folder)}
          </li>
        ))}
      </ul>
      {folders.length > MOST_AT_FIRST_SIGHT && (
        <p className="setting-hint">{formatCount(folders.length)} folders in all</p>
      )}
    </div>
  );
}

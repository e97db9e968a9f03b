import { Pencil } from "lucide-react";
import { useState } from "react";
import { useShootId } from "@/features/library/navigation";
import { type GridSectionDto, invoke } from "@/ipc";
import { dotted, formatPeriod, plural } from "@/lib/format";
import { IconButton, InlineName, toastFailure } from "@/ui";

/** A section is named "Shoot / Scene". */
const sceneName = ({ name, scene_uid }: GridSectionDto) =>
  scene_uid && name?.includes(" / ") ? name.slice(name.lastIndexOf(" / ") + " / ".length) : "";

export function SectionHeading({ section, top }: { section: GridSectionDto; top: number }) {
  const { name, from, to, count, scene_uid } = section;
  const [renaming, setRenaming] = useState(false);
  const period = from && to ? formatPeriod(from, to) : "No capture time";
  const title = useShootId() ? sceneName(section) : name;

  function rename(newName?: string) {
    setRenaming(false);
    if (!newName || !scene_uid) return;
    invoke("catalog_grid_rename_scene", { request: { scene_uid, name: newName } }).catch(
      toastFailure("The scene could not be renamed"),
    );
  }

  return (
    <div className="grid-heading" style={{ top }}>
      {renaming ? (
        <InlineName label="Scene name" value={sceneName(section)} onDone={rename} />
      ) : (
        <h2 className="truncate">{title || period}</h2>
      )}
      <span className="faint truncate">{dotted(title && period, plural(count, "photo"))}</span>
      {scene_uid && (
        <IconButton
          label="Rename scene"
          size="small"
          icon={Pencil}
          onClick={() => setRenaming(true)}
        />
      )}
    </div>
  );
}

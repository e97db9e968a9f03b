import { Ellipsis, RotateCcw, RotateCw } from "lucide-react";
import { Toolbar } from "radix-ui";
import { ToolbarAction } from "@/actions";
import { DecisionButtons } from "@/features/editing/DecisionButtons";
import { photoMenu } from "@/features/editing/photoMenu";
import { useCull } from "@/features/photos/decisions";
import { selection, usePhotos } from "@/features/photos/view";
import { formatCount } from "@/lib/format";
import { useObserved } from "@/lib/store";
import { IconButton, Menu } from "@/ui";
import "./ActionBar.css";

/** Floats over the grid while photos are selected. */
export function ActionBar() {
  const size = useObserved(selection, () => selection.size);
  const cull = useCull(usePhotos().current);
  if (size === 0) return null;
  return (
    <Toolbar.Root className="action-bar" aria-label="Selected photos">
      {size > 1 && <span className="action-bar-count">{formatCount(size)} selected</span>}
      <DecisionButtons current={selection.marked ? undefined : cull} />
      <Toolbar.Separator className="toolbar-rule" />
      <ToolbarAction action="photo.rotateLeft" icon={RotateCcw} />
      <ToolbarAction action="photo.rotateRight" icon={RotateCw} />
      <Menu groups={() => photoMenu("toolbar")}>
        <Toolbar.Button asChild>
          <IconButton label="More actions" icon={Ellipsis} />
        </Toolbar.Button>
      </Menu>
    </Toolbar.Root>
  );
}

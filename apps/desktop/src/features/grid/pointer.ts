import type { MouseEvent } from "react";
import { runAction } from "@/actions";
import { photos, selection } from "@/features/photos/view";

function positionUnder({ target }: MouseEvent) {
  const position = (target as Element).closest<HTMLElement>(".tile")?.dataset.position;
  return position === undefined ? undefined : Number(position);
}

/** Selection by mouse, as in a file manager. */
export const gridPointer = {
  onClick(event: MouseEvent) {
    const position = positionUnder(event);
    const adding = event.shiftKey || event.ctrlKey;
    if (!adding) selection.only(position);
    else if (position === undefined) return;
    else if (event.shiftKey) selection.extendTo(position);
    else selection.toggle(position);
  },

  onDoubleClick(event: MouseEvent) {
    const adding = event.shiftKey || event.ctrlKey;
    if (!adding && positionUnder(event) !== undefined) runAction("view.detail", "button");
  },

  /** The menu acts on the selection, so a photo outside it is selected first. */
  onContextMenu(event: MouseEvent) {
    const position = positionUnder(event);
    const photo = position === undefined ? undefined : photos.at(position);
    if (!photo) event.preventDefault();
    else if (!selection.has(photo.id)) selection.only(position);
  },
};

import {
  FolderInput,
  FolderOpen,
  FolderPlus,
  FolderSearch,
  Image,
  ImageMinus,
  Maximize2,
  RotateCcw,
  RotateCw,
  Send,
  Trash2,
} from "lucide-react";
import { actionItem, type Via } from "@/actions";
import { locateOriginal } from "@/features/folders/folders";
import { CullMark } from "@/features/photos/CullMark";
import { CULL_CHOICES } from "@/features/photos/photo";
import { photos, selection } from "@/features/photos/view";
import type { MenuGroups } from "@/ui";

/** Everything that can be done to the selected photos. */
export function photoMenu(via: Via): MenuGroups {
  const lost = !selection.marked && photos.current?.missing && photos.current;
  return [
    [actionItem("view.detail", { icon: Maximize2 }, via)],
    CULL_CHOICES.map((cull) =>
      actionItem(`cull.${cull}`, { icon: () => <CullMark cull={cull} decorative /> }, via),
    ),
    [
      actionItem("photo.rotateLeft", { icon: RotateCcw }, via),
      actionItem("photo.rotateRight", { icon: RotateCw }, via),
    ],
    [
      actionItem("shoot.add", { icon: FolderPlus }, via),
      actionItem("shoot.move", { icon: FolderInput }, via),
      actionItem("handoff.photo", { icon: Send }, via),
      actionItem("shoot.setCover", { icon: Image }, via),
      lost
        ? {
            label: "Locate original…",
            icon: FolderSearch,
            run: () => locateOriginal(lost.source_id),
          }
        : actionItem("file.reveal", { icon: FolderOpen }, via),
    ],
    [
      actionItem("photo.remove", { icon: ImageMinus }, via),
      actionItem("file.trash", { icon: Trash2, danger: true }, via),
    ],
  ];
}

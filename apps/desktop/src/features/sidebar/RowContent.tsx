import {
  ChevronRight,
  Cloud,
  Folder,
  Hourglass,
  Images,
  TriangleAlert,
  Unplug,
} from "lucide-react";
import { CullMark } from "@/features/photos/CullMark";
import { absence, cullState, shootDay } from "@/features/shoots/queries";
import { ShootCover } from "@/features/shoots/ShootCover";
import type { RootListDto, ShootDto } from "@/ipc";
import { dotted, formatCount, plural } from "@/lib/format";
import type { Row } from "./rows";
import "@/features/shoots/swatch.css";

const ABSENCE_ICONS = {
  online: null,
  cloud: Cloud,
  offline: Unplug,
  not_answering: Hourglass,
  missing: TriangleAlert,
  set_aside: TriangleAlert,
};

function Shoot({ shoot }: { shoot: ShootDto }) {
  const { name, photo_count, pick_count, cull, availability, color } = shoot;
  const Absent = ABSENCE_ICONS[availability];
  return (
    <>
      <ShootCover shoot={shoot} />
      <div className="sidebar-shoot" title={absence(shoot) ?? dotted(name, shootDay(shoot))}>
        <div>
          {color && color !== "gray" && <span className="swatch" data-color={color} />}
          <span className="truncate">{name}</span>
          {Absent && <Absent className="sidebar-absent" aria-label={absence(shoot)} />}
        </div>
        <div className="sidebar-facts">
          <span className="truncate spacer">
            {dotted(plural(photo_count, "photo"), cull.kind !== "not_started" && cullState(cull))}
          </span>
          {Number(pick_count) > 0 && (
            <>
              <CullMark cull="pick" />
              {formatCount(pick_count)}
            </>
          )}
        </div>
      </div>
    </>
  );
}

/** Why a folder is listed, and what of the library it holds. */
export function folderTitle({ name, label, status, images }: RootListDto) {
  const place = label ? `${label}/${name}` : name;
  const held =
    Number(images) === 0
      ? "None of the library’s photos are in it now; its menu can remove it, and nothing on disk is touched."
      : `${plural(images, "file")} of the library are in it.`;
  const reach = {
    online: "",
    offline: " It cannot be reached now: its drive may not be connected.",
    not_answering: " Its drive is there but does not answer; Vorlen asks again now and then.",
    missing: " It is no longer where it was: its menu can locate it.",
  }[status];
  return `${place}: Vorlen reads the photos of this folder where they are. ${held}${reach}`;
}

function LibraryFolder({ folder }: { folder: RootListDto }) {
  const { name, status, images } = folder;
  const Icon = ABSENCE_ICONS[status] ?? Folder;
  const count = Number(images) === 0 ? "No photos" : formatCount(images);
  const note = {
    online: count,
    offline: "Offline",
    not_answering: "Not answering",
    missing: "Missing",
  }[status];
  return (
    <>
      <Icon className={status === "online" ? "faint" : "sidebar-absent"} aria-hidden />
      <span className="truncate spacer soft" title={folderTitle(folder)}>
        {name}
      </span>
      <span className="sidebar-facts">{note}</span>
    </>
  );
}

export function RowContent({ row }: { row: Row }) {
  switch (row.kind) {
    case "library":
      return (
        <>
          <Images className="soft" aria-hidden />
          <span className="spacer">All photos</span>
          <span className="sidebar-facts">{row.count && formatCount(row.count)}</span>
        </>
      );
    case "section":
      return (
        <>
          {row.section === "shoots" ? (
            "Shoots"
          ) : (
            <span title="Folders whose photos the library reads where they are">Folders</span>
          )}
          <ChevronRight aria-hidden />
        </>
      );
    case "shoot":
      return <Shoot shoot={row.shoot} />;
    case "folder":
      return <LibraryFolder folder={row.folder} />;
    case "note":
      return <span className="faint">{row.text}</span>;
  }
}

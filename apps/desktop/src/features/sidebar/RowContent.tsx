import { ChevronRight, Cloud, Folder, Images, TriangleAlert, Unplug } from "lucide-react";
import { CullMark } from "@/features/photos/CullMark";
import { absence, cullState, shootDay } from "@/features/shoots/queries";
import { ShootCover } from "@/features/shoots/ShootCover";
import type { RootListDto, ShootDto } from "@/ipc";
import { dotted, formatCount, plural } from "@/lib/format";
import type { Row } from "./rows";
import "@/features/shoots/swatch.css";

const ABSENCE_ICONS = { online: null, cloud: Cloud, offline: Unplug, missing: TriangleAlert };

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

function LibraryFolder({ folder: { name, label, status, images } }: { folder: RootListDto }) {
  const Icon = ABSENCE_ICONS[status] ?? Folder;
  const note = { online: formatCount(images), offline: "Offline", missing: "Missing" }[status];
  return (
    <>
      <Icon className={status === "online" ? "faint" : "sidebar-absent"} aria-hidden />
      <span
        className="truncate spacer soft"
        title={dotted(`${label}/${name}`, plural(images, "file"))}
      >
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
          {row.section === "shoots" ? "Shoots" : "Folders"}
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

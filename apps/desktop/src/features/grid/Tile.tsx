import { FilePen, FileWarning, Link2Off, TriangleAlert } from "lucide-react";
import { memo } from "react";
import { CullMark } from "@/features/photos/CullMark";
import { useCull } from "@/features/photos/decisions";
import {
  CULL_LABELS,
  formatBadge,
  formatPixels,
  missingReason,
  ORIGINAL_CHANGED,
  PARTLY_READ,
  type Photo,
  uidOf,
  unshownOf,
} from "@/features/photos/photo";
import { Thumbnail } from "@/features/photos/Thumbnail";
import type { CullDto } from "@/ipc";
import { dotted, formatBytes, formatMoment } from "@/lib/format";
import { report } from "@/reporting";

export const tileId = (position: number) => `tile-${position}`;

interface ContentProps {
  photo: Photo;
  cull: CullDto;
}

function Warnings({ photo }: { photo: Photo }) {
  return (
    <>
      {photo.missing && (
        <span className="tile-warning" title={missingReason(photo)}>
          <TriangleAlert aria-hidden />
        </span>
      )}
      {photo.original_changed && (
        <span className="tile-warning" title={ORIGINAL_CHANGED}>
          <FilePen aria-hidden />
        </span>
      )}
      {photo.partly_read && (
        <span className="tile-warning" title={PARTLY_READ}>
          <FileWarning aria-hidden />
        </span>
      )}
      {photo.pairing_warning && (
        <span className="tile-warning" title="Its RAW and JPG files could not be paired">
          <Link2Off aria-hidden />
        </span>
      )}
    </>
  );
}

function Card({ photo, cull }: ContentProps) {
  const badge = formatBadge(photo);
  const onSettled = (shown: boolean) => shown && report.thumbnailShown(uidOf(photo));
  return (
    <>
      <div className="tile-picture">
        <Thumbnail
          path={photo.preview_path}
          fallback={photo.pair_preview_path}
          unshown={unshownOf(photo)}
          rotation={photo.rotation}
          onSettled={onSettled}
        >
          {badge && <span className="tile-badge">{badge}</span>}
        </Thumbnail>
      </div>
      <div className="tile-caption">
        {cull !== "unflagged" && <CullMark cull={cull} />}
        <Warnings photo={photo} />
        <span className="tile-name truncate">{photo.filename}</span>
      </div>
    </>
  );
}

function Row({ photo, cull }: ContentProps) {
  return (
    <>
      <CullMark cull={cull} />
      <div className="tile-picture">
        <Thumbnail
          path={photo.preview_path}
          fallback={photo.pair_preview_path}
          unshown={unshownOf(photo)}
          rotation={photo.rotation}
        />
      </div>
      <span className="truncate">{photo.filename}</span>
      <Warnings photo={photo} />
      <span className="faint spacer">{formatBadge(photo)}</span>
      <span className="tile-fact tile-moment">
        {photo.capture_ts && formatMoment(photo.capture_ts)}
      </span>
      <span className="tile-fact roomy-only">{formatPixels(photo)}</span>
      <span className="tile-fact">{photo.file_size && formatBytes(photo.file_size)}</span>
    </>
  );
}

interface Props {
  /** Absent while its row is being read. */
  photo: Photo | undefined;
  position: number;
  count: number;
  column: number;
  top: number;
  list: boolean;
  selected: boolean;
  cursor: boolean;
}

export const Tile = memo(function Tile(props: Props) {
  const { photo, position, count, column, top, list, selected, cursor } = props;
  const cull = useCull(photo);
  const Content = list ? Row : Card;
  return (
    // biome-ignore lint/a11y/useFocusableInteractive: the list holds the focus and points at a tile
    <div
      id={tileId(position)}
      className="tile"
      role="option"
      aria-label={dotted(
        photo?.filename,
        CULL_LABELS[cull].one,
        photo?.missing && "Missing",
        photo?.original_changed && "Changed in another program",
        photo?.partly_read && "Damaged",
      )}
      aria-selected={selected}
      aria-posinset={position + 1}
      aria-setsize={count}
      data-position={position}
      data-id={photo?.id}
      data-cursor={cursor || undefined}
      data-cull={cull}
      style={{ top, left: `calc(${column} * var(--cell-width))` }}
    >
      {photo ? (
        <Content photo={photo} cull={cull} />
      ) : (
        <div className="tile-picture">
          <div className="thumb" />
        </div>
      )}
    </div>
  );
});

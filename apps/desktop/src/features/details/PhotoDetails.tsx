import { locateOriginal } from "@/features/folders/folders";
import { CullMark } from "@/features/photos/CullMark";
import { useCull } from "@/features/photos/decisions";
import {
  CULL_LABELS,
  formatPixels,
  ORIGINAL_CHANGED,
  PARTLY_READ,
  type Photo,
  REPLACED_BY_LINK,
  unshownOf,
} from "@/features/photos/photo";
import { Thumbnail } from "@/features/photos/Thumbnail";
import type { ImageDetailsDto } from "@/ipc";
import { formatBytes } from "@/lib/format";
import { Button, FailedState, Notice } from "@/ui";
import { Facts } from "./Facts";
import { captureMoment, exposure, useImageDetails } from "./imageDetails";

function PhotoFacts({ details }: { details: ImageDetailsDto }) {
  const { camera, lens, width, height, file_size, pair } = details;
  const settings = exposure(details);
  const megapixels = (Number(width) * Number(height)) / 1e6;
  return (
    <>
      {settings.length > 0 && (
        <ul className="details-part details-exposure" aria-label="Exposure">
          {settings.map((setting) => (
            <li key={setting}>{setting}</li>
          ))}
        </ul>
      )}
      <Facts
        facts={[
          ["Captured", details.capture_ts ? captureMoment(details.capture_ts, details) : "Unknown"],
          ["Camera", camera],
          ["Lens", lens],
          ["Pixels", megapixels && `${formatPixels(details)} (${megapixels.toFixed(1)} MP)`],
          ["File size", file_size && formatBytes(file_size)],
          ["Paired with", pair && `${pair.filename}${pair.missing ? " (missing)" : ""}`],
        ]}
      />
    </>
  );
}

export function PhotoDetails({ photo }: { photo: Photo }) {
  const { data, error, refetch } = useImageDetails(photo.id);
  const cull = useCull(photo);
  const locate = (
    <Button size="small" onClick={() => locateOriginal(photo.source_id)}>
      Locate…
    </Button>
  );
  return (
    <>
      <div className="details-part">
        <div className="details-picture">
          <Thumbnail
            path={photo.preview_path}
            fallback={photo.pair_preview_path}
            unshown={unshownOf(photo)}
            rotation={photo.rotation}
          />
        </div>
        <h3 className="selectable">{photo.filename}</h3>
        <div className="details-decision">
          <CullMark cull={cull} decorative />
          {CULL_LABELS[cull].one}
        </div>
        {photo.original_changed && !photo.missing && (
          <Notice>
            {ORIGINAL_CHANGED}. Its previews show the file as it is now; a hand-off offers to take
            it in as it is.
          </Notice>
        )}
        {photo.partly_read && !photo.missing && (
          <Notice tone="warning">
            {PARTLY_READ}. Part of the original’s picture data is missing or broken; the rest may be
            grey.
          </Notice>
        )}
        {photo.missing && (
          <Notice tone="warning" actions={locate}>
            Original missing.{photo.replaced_by_link && ` ${REPLACED_BY_LINK}`}
          </Notice>
        )}
      </div>
      {error ? (
        <FailedState title="No details" error={error} onRetry={refetch} />
      ) : (
        data && <PhotoFacts details={data} />
      )}
    </>
  );
}

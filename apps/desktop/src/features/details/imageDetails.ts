import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { catalogKey } from "@/features/library/catalog";
import { type ImageDetailsDto, invoke } from "@/ipc";
import { formatMoment } from "@/lib/format";

/** The facts of one photo. The previous photo's stay until these arrive, so nothing flickers. */
export function useImageDetails(id: string) {
  return useQuery({
    queryKey: catalogKey("image-details", id),
    queryFn: () => invoke("catalog_image_details", { id }),
    placeholderData: keepPreviousData,
    gcTime: 10_000,
  });
}

const short = (value: number) => Number(value.toFixed(1));

/** Shutter, aperture, ISO and focal length as a photographer writes them, where known. */
export function exposure({ shutter, aperture, iso, focal_length }: ImageDetailsDto) {
  return [
    shutter && (/\d$/.test(shutter) ? `${shutter} s` : shutter),
    aperture && `f/${short(aperture)}`,
    iso && `ISO ${iso}`,
    focal_length && `${short(focal_length)} mm`,
  ].filter((part) => typeof part === "string");
}

/** When a photo was taken; where the photo does not say, that the time is its file's. */
export function captureMoment(capture_ts: string, details?: ImageDetailsDto) {
  const fromFile = details?.exif_probed && details.exif_capture_ts === null;
  const moment = formatMoment(capture_ts);
  return fromFile ? `No capture time; file written ${moment}` : moment;
}

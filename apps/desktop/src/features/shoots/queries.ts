import { useInfiniteQuery, useQuery } from "@tanstack/react-query";
import { useEffect, useMemo } from "react";
import { catalogKey } from "@/features/library/catalog";
import { invoke, type ShootCullDto, type ShootDto } from "@/ipc";
import { formatDay } from "@/lib/format";

const PAGE_SIZE = 500;

/** Every shoot, the latest activity first. Later pages arrive behind the first. */
export function useShoots() {
  const query = useInfiniteQuery({
    queryKey: catalogKey("shoots"),
    queryFn: ({ pageParam: cursor }) =>
      invoke("shoots_list_page", { request: { limit: PAGE_SIZE, cursor } }),
    initialPageParam: null as string | null,
    getNextPageParam: (page) => page.next_cursor,
  });
  const { data, error, hasNextPage, isFetching, fetchNextPage, refetch } = query;
  useEffect(() => {
    if (hasNextPage && !isFetching && !error) void fetchNextPage({ cancelRefetch: false });
  }, [hasNextPage, isFetching, error, fetchNextPage]);
  const shoots = useMemo(() => data?.pages.flatMap((page) => page.shoots), [data]);
  const complete = data !== undefined && !hasNextPage;
  return { shoots, complete, photoCount: data?.pages[0]?.library_photo_count, error, refetch };
}

export function useShoot(shootId: string | null) {
  return useShoots().shoots?.find((shoot) => shoot.id === shootId);
}

function usePreviewPath(imageId: string | null) {
  return useQuery({
    // Read again with the catalog: previews made again after their original changed have a new path.
    queryKey: catalogKey("preview-path", imageId),
    queryFn: () => imageId && invoke("catalog_preview_path", { imageId, size: "thumb" }),
  }).data;
}

/** The cover's preview, and that of the other file of its pair to show where it gives none. */
export function useCoverPaths({ cover_image_id, cover_pair_id }: ShootDto) {
  return { path: usePreviewPath(cover_image_id), fallback: usePreviewPath(cover_pair_id) };
}

export const shootDay = ({ shoot_date }: ShootDto) =>
  shoot_date && formatDay(Number(shoot_date) / 1000);

export function cullState(cull: ShootCullDto) {
  if (cull.kind !== "culling") return cull.kind === "skipped" ? "Skipped" : "Not culled";
  return ["Culling", "Culled"][Number(cull.times)] ?? `Culled ×${cull.times}`;
}

/** The one next step of culling a shoot, named alike wherever it is offered. */
export function cullStepName(cull: ShootCullDto) {
  if (cull.kind !== "culling") return "Start culling";
  return Number(cull.times) > 0 ? "Cull again" : "Continue culling";
}

/** Why a shoot's originals are out of reach, if they are. */
export function absence({ availability, drive_name }: ShootDto) {
  const drive = drive_name ? `“${drive_name}”` : "its drive";
  return {
    online: undefined,
    cloud: "The full-size files are still in the cloud.",
    offline: `This shoot’s folder has moved, or ${drive} is not connected.`,
    not_answering: drive_name
      ? `${drive} does not answer. This shoot’s photos show once it does.`
      : "This shoot’s drive does not answer. Its photos show once it does.",
    missing: "These photos are no longer where they were.",
    set_aside: "Other photos have taken the places of these photos’ files.",
  }[availability];
}

const folded = (text: string) => text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();

/** The shoots whose names hold every word of `text`, whatever the case and accents. */
export function matchingShoots(shoots: ShootDto[], text: string) {
  const words = folded(text).split(/\s+/).filter(Boolean);
  return shoots.filter((shoot) => words.every((word) => folded(shoot.name).includes(word)));
}

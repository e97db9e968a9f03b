import { skipToken, useQuery } from "@tanstack/react-query";
import { useMemo } from "react";
import { noteStepMadeOn } from "@/features/editing/historySteps";
import { useShootId } from "@/features/library/navigation";
import { decisions, noteHistoryStep } from "@/features/photos/decisions";
import type { Photo } from "@/features/photos/photo";
import { photos } from "@/features/photos/view";
import { useShoot } from "@/features/shoots/queries";
import { type BurstDto, invoke, queryClient } from "@/ipc";

const KEY = "bursts";

export type Bursts = ReturnType<typeof useBursts>;

/** Finds a photo's burst. The open shoot is grouped afresh whenever it gains or loses photos. */
export function useBursts() {
  const shootUid = useShootId();
  const { data } = useQuery({
    queryKey: [KEY, shootUid, useShoot(shootUid)?.photo_count],
    queryFn: shootUid ? () => invoke("catalog_burst_rebuild", { shootUid }) : skipToken,
    gcTime: 0,
  });
  return useMemo(() => {
    const byFrame = new Map(data?.flatMap((burst) => burst.members.map(({ id }) => [id, burst])));
    return {
      of: (photo?: Photo) =>
        photo &&
        frameIds(photo)
          .map((id) => byFrame.get(id))
          .find(Boolean),
    };
  }, [data]);
}

/** The burst of a photo of the shoot, as the shoot is grouped now; none for a photo shot alone. */
export async function burstOf(photo: Photo, shootUid: string) {
  const bursts = await invoke("catalog_burst_list", { shootUid });
  return bursts.find((burst) => burst.members.some(({ id }) => isFrame(photo, id)));
}

/** A burst may know a pair by either of its files. */
const frameIds = ({ source_id, pair_id }: Photo) => (pair_id ? [source_id, pair_id] : [source_id]);

export const isFrame = (photo: Photo, id: string | null | undefined) =>
  !!id && frameIds(photo).includes(id);

/** Where the burst's frames are in the list; those that the filter hides are left out. */
export function framePositions(burst: BurstDto) {
  return burst.members.flatMap(({ id }) => photos.snapshot?.find(id) ?? []);
}

export function useSuggestedFrame(burst: BurstDto | undefined) {
  return useQuery({
    queryKey: ["burst-suggestion", burst?.id, burst?.stable_id],
    queryFn: burst ? () => invoke("catalog_burst_suggest", { groupId: burst.id }) : skipToken,
  }).data;
}

/** Remembers the burst's best frame. With `pickRest` it is picked and the others are rejected. */
export async function chooseFrame(burst: BurstDto, photo: Photo, pickRest: boolean) {
  const shootUid = photos.snapshot?.query.shoot_uid;
  const imageId = burst.members.find(({ id }) => isFrame(photo, id))?.id ?? photo.id;
  const changed = await decisions.inTurn(() =>
    invoke("catalog_burst_choose", { groupId: burst.id, imageId, shootUid, pickRest }),
  );
  noteHistoryStep();
  // Undone, it goes back to the frame that was kept, as the undo of one decision does.
  if (pickRest) noteStepMadeOn(changed, photo.id);
  if (shootUid) {
    const bursts = await invoke("catalog_burst_list", { shootUid });
    queryClient.setQueriesData({ queryKey: [KEY, shootUid] }, bursts);
  }
  await photos.refresh();
}

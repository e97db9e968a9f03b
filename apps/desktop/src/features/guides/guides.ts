import { useQuery } from "@tanstack/react-query";
import { catalogKey } from "@/features/library/catalog";
import {
  type GuideId,
  type GuidesSnapshot,
  type GuidesStateUpdate,
  invoke,
  queryClient,
} from "@/ipc";

const GUIDES_KEY = ["guides"];

/** The guides' state, which the native side reads once a launch and keeps. */
export function useGuides() {
  return useQuery({ queryKey: GUIDES_KEY, queryFn: () => invoke("guides_state_get") }).data?.state;
}

/** Makes one change, which stays even when it could not be saved. */
export async function changeGuides(update: GuidesStateUpdate): Promise<GuidesSnapshot> {
  const snapshot = await invoke("guides_state_update", { update });
  queryClient.setQueryData(GUIDES_KEY, snapshot);
  return snapshot;
}

/** What the checklist and the tips compare with their thresholds. */
export function useLibraryFacts() {
  return useQuery({
    queryKey: catalogKey("guides-facts"),
    queryFn: () => invoke("guides_library_facts"),
  }).data;
}

/** For work that ends without changing the catalog's photos, such as a hand-off. */
export const rereadLibraryFacts = () =>
  void queryClient.invalidateQueries({ queryKey: catalogKey("guides-facts") });

/** The version of each guide's text: a guide that changes much is shown again. */
export const GUIDE_VERSIONS: Record<GuideId, number> = {
  start_import: 1,
  sample_tour: 1,
  cull_first_pass: 1,
  burst_review: 1,
  handoff_first: 1,
  search_cmdk: 1,
};

export function isSettled(
  state: { guides: Partial<Record<string, { version: number }>> },
  id: GuideId,
) {
  return (state.guides[id]?.version ?? 0) >= GUIDE_VERSIONS[id];
}

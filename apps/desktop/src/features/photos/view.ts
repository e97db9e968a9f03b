import { catalogChanges } from "@/features/library/catalog";
import { ALL_PHOTOS, currentShootId, navigation } from "@/features/library/navigation";
import { searchedText, searchSort } from "@/features/search/place";
import { countsArrived } from "@/features/search/searchOrder";
import type { CullDto, GridSort } from "@/ipc";
import { coalesce } from "@/lib/coalesce";
import { Store, useObserved } from "@/lib/store";
import { Preference, record } from "@/preferences";
import { reportSetting } from "@/reporting";
import { toastFailure } from "@/ui";
import { decisions } from "./decisions";
import type { ListQuery } from "./order";
import { PhotoList } from "./PhotoList";
import { CULLS } from "./photo";
import { Selection } from "./Selection";

/** Tile widths, in rem. */
export const TILE_SIZES = { min: 6, max: 24, step: 2 };

const DEFAULT_VIEW = {
  layout: "grid" as "grid" | "list",
  tileSize: 12,
  sort: "capture" as GridSort,
  descending: false,
  rejects: "dim" as "show" | "dim" | "hide",
  showFirst: "jpg" as "jpg" | "raw",
  filenames: true,
  decisionBar: true,
};

export type GridView = typeof DEFAULT_VIEW;

export const gridView = new Preference(
  "vorlen.grid.view",
  record(DEFAULT_VIEW, {
    layout: ["grid", "list"],
    tileSize: (size) => size >= TILE_SIZES.min && size <= TILE_SIZES.max,
    sort: ["capture", "filename", "score", "sharpness"],
    rejects: ["show", "dim", "hide"],
    showFirst: ["jpg", "raw"],
  }),
);

gridView.whenSaved((view, before) => {
  for (const key of ["rejects", "showFirst", "layout", "filenames", "decisionBar"] as const) {
    if (view[key] !== before[key])
      reportSetting(key === "decisionBar" ? "gridDecisionBar" : key, view[key]);
  }
});

export const changeView = (change: Partial<GridView>) =>
  gridView.choose({ ...gridView.get(), ...change });

/** Shows only the photos with one decision. Every place starts unfiltered. */
export const cullFilter = new Store<CullDto | "all">("all");

/** Whether a decision keeps its photo in a list, or takes it out. */
export function fitsQuery(cull: CullDto, { cull: only, hide_rejects }: ListQuery) {
  if (only !== null && only !== undefined) return CULLS[only] === cull;
  return !(hide_rejects && cull === "reject");
}

export const photos = new PhotoList(
  (photo, query) => fitsQuery(decisions.cullOf(photo), query),
  (reads) => decisions.between(reads),
);
decisions.keepLandedFor(() => photos.rowsInUse());
// A decision that takes its photo out of the list does so at once, so that the next key meets the
// photo that then shows, rather than the one that the catalog will take out some time later.
decisions.subscribe(() => photos.leaveUnfitting());
export const selection = new Selection(photos, toastFailure("The photos could not be selected"));

/** Renders again whenever the list or its cursor changes. */
export function usePhotos() {
  useObserved(photos, () => photos.version);
  return photos;
}

/**
 * How many photos of the place have each decision, whatever the filter. The catalog counted them
 * before the latest decisions reached it, so those of the photos that have been read are counted
 * here as they are shown.
 */
export function cullCounts() {
  const { snapshot } = photos;
  const counts = CULLS.map((_, at) => Number(snapshot?.info.counts[at] ?? 0));
  for (const photo of snapshot?.rows() ?? []) {
    const shown = CULLS.indexOf(decisions.cullOf(photo));
    if (shown === photo.cull || counts[photo.cull] === undefined) continue;
    counts[photo.cull] = Math.max(0, (counts[photo.cull] ?? 0) - 1);
    counts[shown] = (counts[shown] ?? 0) + 1;
  }
  const byCull = Object.fromEntries(CULLS.map((cull, at) => [cull, counts[at] ?? 0]));
  const all = counts.reduce((sum, count) => sum + count, 0);
  return { ...(byCull as Record<CullDto, number>), all };
}

/** `cullCounts`, drawn again with every decision. */
export function useCullCounts() {
  usePhotos();
  useObserved(decisions, () => decisions.version);
  return cullCounts();
}

/**
 * How many rejects the grid leaves out of the place because rejects are hidden, as `cullCounts`
 * has them; none where they are shown, or while the grid shows another place or a search. Renders
 * again only when that number changes.
 */
export function useHiddenRejects(shootId: string | null) {
  const hidden = () => {
    const query = photos.snapshot?.query;
    const here = query?.hide_rejects && !query.search && (query.shoot_uid ?? null) === shootId;
    return here ? cullCounts().reject : 0;
  };
  useObserved(decisions, hidden);
  return useObserved(photos, hidden);
}

function wantedQuery(): ListQuery {
  const text = searchedText();
  const { sort, descending, rejects } = gridView.get();
  const filter = cullFilter.get();
  return {
    shoot_uid: currentShootId(),
    cull: filter === "all" ? null : CULLS.indexOf(filter),
    hide_rejects: rejects === "hide" && filter === "all",
    sort,
    descending,
    search: text === undefined ? undefined : { text, sort: searchSort.get() },
  };
}

/** Goes to a photo in its shoot, or among all photos, with the cursor on it whatever the filter was. */
export function showPhoto(id: string, shootId: string | null) {
  navigation.go(shootId ? { kind: "shoot", shootId } : ALL_PHOTOS);
  cullFilter.set("all");
  return photos.seek(id);
}

/** Asks for the photos of the place and view that the user is on; settles once they are shown. */
export const readWantedPhotos = () => photos.show(wantedQuery());
export const showWantedPhotos = () => void readWantedPhotos();

/** Keeps the list in step with the place, the view and the catalog until the result is called. */
export function followView() {
  const stops = [
    navigation.subscribe(() => {
      cullFilter.set("all");
      showWantedPhotos();
    }),
    gridView.subscribe(showWantedPhotos),
    cullFilter.subscribe(showWantedPhotos),
    searchSort.subscribe(showWantedPhotos),
    catalogChanges.subscribe(coalesce(200, photos.refresh)),
    countsArrived.subscribe(photos.refresh),
  ];
  showWantedPhotos();
  return () => {
    for (const stop of stops) stop();
  };
}

import { keysOf, useActions } from "@/actions";
import { decisionHandlers, type Stepping } from "@/features/editing/usePhotoActions";
import { cullFilter, photos } from "@/features/photos/view";
import { openContextMenu, toast } from "@/ui";
import { fitToView, zoom } from "./DeepZoom";
import { cardOpen } from "./PhotoCard";
import { finishPass, leaveLoupe } from "./pass";
import { counted, waits } from "./reports";
import { toggleSource } from "./source";
import { walk } from "./walk";

const PAGE = 10;

/** Goes to the next photo; past the last one, a pass ends. */
export function advance() {
  if (walk.step >= walk.length - 1) return finishPass();
  waits.advancing.begin();
  walk.goTo(walk.step + 1);
}

const LOUPE_STEPPING: Stepping = {
  advance,
  atLast: () => walk.step >= walk.length - 1,
  // In a pass of some photos, the one that followed in the list may be outside the pass.
  settle() {
    if (walk.positionOf(walk.step) !== photos.cursor) walk.goTo(walk.step + 1);
  },
};

function explainNumberKeys() {
  const [pick, maybe, reject] = (["pick", "maybe", "reject"] as const).map((cull) =>
    keysOf(`cull.${cull}`)?.join("+"),
  );
  toast({ text: `Vorlen has no stars: ${pick} picks, ${maybe} marks a maybe, ${reject} rejects.` });
}

function toggleZoom() {
  if (zoom.get()) fitToView();
  else zoom.set({ scale: 1 });
}

export function useLoupeKeys(stage: { current: Element | null }) {
  const step = (by: number) => () => walk.goTo(walk.step + by);
  useActions(
    {
      ...decisionHandlers(LOUPE_STEPPING),
      "nav.prev": step(-1),
      "nav.next": step(1),
      "grid.pageUp": counted("page_up", step(-PAGE)),
      "grid.pageDown": counted("page_down", step(PAGE)),
      "grid.first": counted("first", () => walk.goTo(0)),
      "grid.last": counted("last", () => walk.goTo(walk.length - 1)),
      "loupe.zoomToggle": toggleZoom,
      "loupe.zoomIn": () => zoom.set({ scale: "fit" }),
      "loupe.numberHint": counted("number_key_hint", explainNumberKeys),
      "view.toggleRaw": () => toggleSource(photos.current),
      "view.toggleExif": () => cardOpen.choose(!cardOpen.get()),
      "filter.all": counted("filter_all", () => cullFilter.set("all")),
      "filter.pick": counted("filter_picks", () => cullFilter.set("pick")),
      "filter.maybe": counted("filter_maybe", () => cullFilter.set("maybe")),
      "filter.reject": counted("filter_rejects", () => cullFilter.set("reject")),
      "filter.unflagged": counted("filter_undecided", () => cullFilter.set("unflagged")),
      "photo.menu": () => stage.current && openContextMenu(stage.current),
      "app.escape": leaveLoupe,
      "history.back": leaveLoupe,
    },
    { layer: "view" },
  );
}

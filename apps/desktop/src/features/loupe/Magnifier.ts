import OpenSeadragon from "openseadragon";
import { type Photo, pictureUrl } from "@/features/photos/photo";
import { refusalOf } from "@/features/photos/Thumbnail";
import { Store } from "@/lib/store";
import type { Source } from "./source";
import { DriveNotAnswering, loadPyramid } from "./tiles";

const MOST_MAGNIFIED = 8;
/** The reason that the picture server gives for an original whose drive does not answer. */
const NOT_ANSWERING_CODE = "drive_not_answering";

/** A place on the stage, in pixels from its top left corner. */
export interface Spot {
  x: number;
  y: number;
}

export interface MagnifierState {
  /** 1 shows one pixel of the photo on one pixel of the screen. Absent until a photo is up. */
  scale?: number;
  /**
   * `failed`: the preview is shown, but no tiles; `not_answering`: the same, because the original's
   * drive does not answer; `none`: neither could be made; `unanswered`: neither is shown, because
   * the drive does not answer.
   */
  detail: "loading" | "full" | "reduced" | "failed" | "not_answering" | "none" | "unanswered";
}

/**
 * Shows a photo magnified: its preview at once, then its tiles on top. The scale and the place
 * carry over to the next photo, so that focus can be compared across frames.
 */
export class Magnifier extends Store<MagnifierState> {
  readonly #viewer: OpenSeadragon.Viewer;
  #loading = new AbortController();
  /** The width of the photo on show, in its own pixels; 0 between photos. */
  #nativeWidth = 0;
  #centre: OpenSeadragon.Point | undefined;

  constructor(
    element: HTMLElement,
    private readonly opening: { scale: number | "fit"; spot?: Spot },
    onClick: () => void,
  ) {
    super({ detail: "loading" });
    this.#viewer = OpenSeadragon({
      element,
      drawer: "canvas",
      crossOriginPolicy: "Anonymous",
      showNavigationControl: false,
      keyboardNavEnabled: false,
      tabIndex: -1,
      preserveViewport: true,
      preserveImageSizeOnResize: true,
      immediateRender: true,
      animationTime: 0.2,
      visibilityRatio: 1,
      constrainDuringPan: true,
      minZoomImageRatio: 1,
      tileRetryMax: 5,
      tileRetryDelay: 400,
      gestureSettingsMouse: { clickToZoom: false },
    });
    this.#viewer.addHandler("canvas-click", ({ quick }) => quick && onClick());
    for (const event of ["zoom", "pan"] as const)
      this.#viewer.addHandler(event, () => this.#note());
  }

  show(photo: Photo, source: Source) {
    this.#loading.abort();
    this.#loading = new AbortController();
    const { signal } = this.#loading;
    this.#nativeWidth = 0;
    this.#viewer.world.removeAll();
    this.#viewer.viewport.setRotation(photo.rotation, true);
    this.update((state) => ({ ...state, detail: "loading" }));
    const preview = this.#addPreview(photo, source, signal);
    const previewUnanswered = preview.then(
      async (shown) =>
        !shown && (await refusalOf(pictureUrl(source.previewPath))).code === NOT_ANSWERING_CODE,
    );
    // Without a preview while the drive does not answer, the tiles have nothing to read either:
    // say so at once rather than promise detail. They go on trying, and show if the drive answers.
    void previewUnanswered.then((unanswered) => {
      if (unanswered && !signal.aborted && this.get().detail === "loading")
        this.update((state) => ({ ...state, detail: "unanswered" }));
    });
    this.#addTiles(source, signal).catch(async (error: unknown) => {
      const shown = await preview;
      // The tiles may give up before the preview's refusal has been read: a file whose drive does
      // not answer is not one that no picture can be made of.
      const unanswered = error instanceof DriveNotAnswering || (await previewUnanswered);
      const detail = shown
        ? unanswered
          ? "not_answering"
          : "failed"
        : unanswered
          ? "unanswered"
          : "none";
      if (!signal.aborted) this.update((state) => ({ ...state, detail }));
    });
  }

  /** Answers false, and does nothing, when it cannot get any smaller. */
  zoomBy(factor: number) {
    const { viewport } = this.#viewer;
    if (factor < 1 && viewport.getZoom() * factor <= viewport.getMinZoom()) return false;
    viewport.zoomBy(factor).applyConstraints();
    return true;
  }

  /** In shares of the stage. */
  panBy(across: number, down: number) {
    const { viewport } = this.#viewer;
    const { x, y } = viewport.getContainerSize();
    viewport.panBy(viewport.deltaPointsFromPixels(new OpenSeadragon.Point(x * across, y * down)));
    viewport.applyConstraints();
  }

  destroy() {
    this.#loading.abort();
    this.#viewer.destroy();
  }

  /** Adds a layer, unless the photo has been left by the time it is ready. */
  #add(tileSource: object, index: number | undefined, signal: AbortSignal) {
    return new Promise<OpenSeadragon.TiledImage | undefined>((resolve) => {
      const success = (event: unknown) => {
        const { item } = event as { item: OpenSeadragon.TiledImage };
        if (signal.aborted) this.#viewer.world?.removeItem(item);
        resolve(signal.aborted ? undefined : item);
      };
      this.#viewer.addTiledImage({ tileSource, index, success, error: () => resolve(undefined) });
    });
  }

  /** Answers whether the preview is shown. */
  async #addPreview(photo: Photo, source: Source, signal: AbortSignal) {
    const tileSource = { type: "image", url: pictureUrl(source.previewPath), buildPyramid: false };
    const size = (await this.#add(tileSource, 0, signal))?.getContentSize();
    if (!size) return false;
    if (this.#nativeWidth > 0) return true;
    // The catalog's size is from before the photo was turned upright, so go by the long side.
    const longSide = Math.max(Number(photo.width), Number(photo.height), size.x, size.y);
    this.#frame((longSide * size.x) / Math.max(size.x, size.y));
    return true;
  }

  async #addTiles(source: Source, signal: AbortSignal) {
    const { nativeWidth, ...pyramid } = await loadPyramid(source, signal);
    if (!(await this.#add(pyramid, undefined, signal))) throw new Error("No tiles");
    this.#frame(nativeWidth);
    this.update((state) => ({
      ...state,
      detail: nativeWidth > pyramid.width ? "reduced" : "full",
    }));
  }

  #zoomAtFullSize(nativeWidth: number) {
    return nativeWidth / devicePixelRatio / this.#viewer.viewport.getContainerSize().x;
  }

  /** Puts the view where it was, or where it was asked to open. */
  #frame(nativeWidth: number) {
    const { viewport } = this.#viewer;
    const { scale = this.opening.scale } = this.get();
    const fullSize = this.#zoomAtFullSize(nativeWidth);
    const { spot } = this.opening;
    this.#nativeWidth = 0;
    Object.assign(viewport, {
      minZoomLevel: Math.min(fullSize, viewport.getHomeZoom()),
      maxZoomLevel: Math.max(fullSize * MOST_MAGNIFIED, viewport.getHomeZoom()),
    });
    viewport.goHome(true);
    const pivot = spot && viewport.pointFromPixel(new OpenSeadragon.Point(spot.x, spot.y), true);
    viewport.zoomTo(
      scale === "fit" ? viewport.getHomeZoom() * 1.25 : scale * fullSize,
      pivot,
      true,
    );
    if (this.#centre) viewport.panTo(this.#centre, true);
    viewport.applyConstraints(true);
    this.#nativeWidth = nativeWidth;
    this.#note();
  }

  #note() {
    if (this.#nativeWidth === 0) return;
    const { viewport } = this.#viewer;
    const wanted = viewport.getZoom();
    const zoom = Math.max(viewport.getMinZoom(), Math.min(viewport.getMaxZoom(), wanted));
    this.#centre = viewport.getCenter();
    this.update((state) => ({ ...state, scale: zoom / this.#zoomAtFullSize(this.#nativeWidth) }));
  }
}

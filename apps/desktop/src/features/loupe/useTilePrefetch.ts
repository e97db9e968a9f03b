import { useCallback, useEffect, useRef, useState } from "react";
import type { Photo } from "@/features/photos/photo";
import { useStore } from "@/lib/store";
import { useLatest } from "@/lib/useLatest";
import { type Source, sourceKind, sourceOf } from "./source";
import { prefetchPyramid } from "./tiles";

/** The neighbours whose tiles are built ahead, the likelier step first. */
const AHEAD = [1, -1];

const pictureOf = ({ imageId, kind }: Source) => `${imageId}:${kind}`;

/** The tiles asked for ahead, by picture: the call still under way, or none once they are built. */
class TilePrefetch {
  readonly #asked = new Map<string, AbortController | undefined>();

  /** Asks, in this order, for the pictures that have not been asked for. */
  ask(sources: readonly Source[]) {
    for (const source of sources) {
      const picture = pictureOf(source);
      if (this.#asked.has(picture)) continue;
      const call = new AbortController();
      this.#asked.set(picture, call);
      void prefetchPyramid(source, call.signal).then((built) => {
        if (this.#asked.get(picture) !== call) return;
        // One that was refused or gave way is asked for again the next time it is near.
        if (built) this.#asked.set(picture, undefined);
        else this.#asked.delete(picture);
      });
    }
  }

  /** Calls off, and forgets, what was asked for any other pictures. */
  keepOnly(sources: readonly Source[]) {
    const kept = new Set(sources.map(pictureOf));
    for (const [picture, call] of this.#asked) {
      if (kept.has(picture)) continue;
      call?.abort();
      this.#asked.delete(picture);
    }
  }
}

/**
 * Has the tiles of the photos next to the one on show built while it is looked at, so that
 * zooming into the next one need not wait. Answers the call that starts that, to be made once the
 * photo on show has been painted, so that the building never slows a step.
 */
export function useTilePrefetch(photoAt: (offset: number) => Photo | undefined) {
  const kind = useStore(sourceKind);
  const [prefetch] = useState(() => new TilePrefetch());
  const sourceAt = (offset: number) => {
    const photo = photoAt(offset);
    return photo && sourceOf(photo, kind);
  };
  const shown = sourceAt(0);
  const near = AHEAD.flatMap((offset) => sourceAt(offset) ?? []);
  const inReach = [...(shown ? [shown] : []), ...near];
  const reach = useLatest({ shownId: photoAt(0)?.id, near, inReach });
  /** The photo on show, once it has been painted. */
  const painted = useRef<string>(undefined);

  // What is left behind is called off at once; the photo stepped to may still want its own tiles.
  // A neighbour that only now came in, as while an import goes on, is asked for at once too.
  const inReachKey = inReach.map(pictureOf).join();
  useEffect(() => {
    const { shownId, near, inReach } = reach.current;
    prefetch.keepOnly(inReach);
    if (!shownId || shownId !== painted.current) painted.current = undefined;
    else prefetch.ask(near);
  }, [prefetch, reach, inReachKey]);
  useEffect(() => () => prefetch.keepOnly([]), [prefetch]);

  return useCallback(
    (paintedId: string) => {
      if (paintedId !== reach.current.shownId) return;
      painted.current = paintedId;
      prefetch.ask(reach.current.near);
    },
    [prefetch, reach],
  );
}

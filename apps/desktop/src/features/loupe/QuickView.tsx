import { useEffect } from "react";
import { useActions } from "@/actions";
import { CullMark } from "@/features/photos/CullMark";
import { useCull } from "@/features/photos/decisions";
import { selection, usePhotos } from "@/features/photos/view";
import { useObserved } from "@/lib/store";
import { mode } from "./mode";
import { Slides } from "./Slides";

const close = () => mode.set("grid");

/** The photo under the cursor, large, over a grid whose keys keep working. */
export function QuickView() {
  const photos = usePhotos();
  const { current, cursor } = photos;
  const cull = useCull(current);
  useActions({ "view.quickview": close, "app.escape": close }, { layer: "overlay" });

  // It shows one photo, so it must not hide a selection of several that a key would act on.
  const single = useObserved(selection, () => !selection.marked && selection.size === 1);
  useEffect(() => {
    if (!single) close();
  }, [single]);

  return (
    // biome-ignore lint/a11y/useKeyWithClickEvents: Space and Escape close it too
    <section className="quick-view" aria-label="Quick view" onClick={close}>
      <div>
        <Slides step={cursor ?? 0} photoAt={(offset) => photos.at((cursor ?? 0) + offset)} />
      </div>
      <footer>
        <CullMark cull={cull} />
        {current?.filename}
      </footer>
    </section>
  );
}

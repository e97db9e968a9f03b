import { type RefObject, useLayoutEffect, useState } from "react";

export interface Size {
  width: number;
  height: number;
}

const UNMEASURED: Size = { width: 0, height: 0 };

/**
 * The inner size of an element that stays mounted with the component, in pixels. Until it has
 * been measured, before the first paint, it is `initial`: a size known to be likely spares the
 * component a render at the wrong one.
 */
export function useSize(
  ref: RefObject<HTMLElement | null>,
  initial: () => Size = () => UNMEASURED,
) {
  const [width, setWidth] = useState(() => initial().width);
  const [height, setHeight] = useState(() => initial().height);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      setWidth(element.clientWidth);
      setHeight(element.clientHeight);
    };
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    measure();
    return () => observer.disconnect();
  }, [ref]);
  return { width, height };
}

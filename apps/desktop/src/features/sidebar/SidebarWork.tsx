import { ChevronDown } from "lucide-react";
import { type ReactNode, useLayoutEffect, useRef, useState } from "react";
import { plural } from "@/lib/format";

/** The cards of running work: the checklist and every job's row. */
const CARDS = ".checklist, .job";

const cardsOf = (list: HTMLElement) => [...list.querySelectorAll<HTMLElement>(CARDS)];

/** The cards that end below what is shown of `list`. */
function cardsBelow(list: HTMLElement) {
  const { bottom } = list.getBoundingClientRect();
  return cardsOf(list).filter((card) => card.getBoundingClientRect().bottom > bottom + 1);
}

/** Whether a card begins above what is shown of `list`. */
function cardAbove(list: HTMLElement) {
  const { top } = list.getBoundingClientRect();
  return cardsOf(list).some((card) => card.getBoundingClientRect().top < top - 1);
}

/**
 * Counts the cards that the list hides below its foot, and whether it hides one above, again whenever it scrolls, changes size or
 * gets or loses a card.
 */
function useHiddenCards() {
  const list = useRef<HTMLDivElement>(null);
  const [below, setBelow] = useState(0);
  const [above, setAbove] = useState(false);
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    const count = () => {
      setBelow(cardsBelow(element).length);
      setAbove(cardAbove(element));
    };
    const sizes = new ResizeObserver(count);
    const watchSizes = () => {
      sizes.disconnect();
      sizes.observe(element);
      for (const child of element.children) sizes.observe(child);
    };
    const changes = new MutationObserver(() => {
      watchSizes();
      count();
    });
    changes.observe(element, { childList: true, subtree: true });
    element.addEventListener("scroll", count, { passive: true });
    watchSizes();
    count();
    return () => {
      sizes.disconnect();
      changes.disconnect();
      element.removeEventListener("scroll", count);
    };
  }, []);
  return { list, below, above };
}

/**
 * The foot of the sidebar that shows running work. However much there is, the shoots keep most of
 * the height, so the cards scroll; a card that is out of sight below is said to be there, since a
 * scroll bar that shows only while scrolling does not say so.
 */
export function SidebarWork({ children }: { children?: ReactNode }) {
  const { list, below, above } = useHiddenCards();
  const showNext = () => {
    const element = list.current;
    const next = element && cardsBelow(element)[0];
    next?.scrollIntoView({ block: "end", behavior: "smooth" });
  };
  return (
    <div className="sidebar-work-frame">
      <div
        ref={list}
        className="sidebar-work"
        data-more-below={below > 0 || undefined}
        data-more-above={above || undefined}
      >
        {children}
      </div>
      {below > 0 && (
        <button type="button" className="sidebar-more" onClick={showNext}>
          <ChevronDown aria-hidden />
          {plural(below, "more card", "more cards")} below
        </button>
      )}
    </div>
  );
}

import { useActions } from "@/actions";
import { useSearchedText } from "@/features/search/place";
import { searchCounting, searchUncounted } from "@/features/search/searchOrder";
import { formatCount } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Segmented } from "@/ui";
import { CullMark } from "./CullMark";
import { CULL_CHOICES, CULL_LABELS } from "./photo";
import { cullFilter, useCullCounts, usePhotos } from "./view";

const FILTERS = ["all", ...CULL_CHOICES] as const;

/** Chooses which decisions are shown, and says how many photos have each. */
export function CullFilter() {
  useActions(
    Object.fromEntries(FILTERS.map((filter) => [`filter.${filter}`, () => cullFilter.set(filter)])),
  );
  const counts = useCullCounts();
  // A broad search shows its first photos before it knows how many it has of each.
  const searched = useSearchedText();
  const counting = useStore(searchCounting) && searched !== undefined;
  // One whose counts failed knows only how many it found in all.
  const uncounted = useStore(searchUncounted) && searched !== undefined;
  const total = usePhotos().snapshot?.count ?? 0;
  const countOf = (value: (typeof FILTERS)[number]) => {
    if (!uncounted) return counts[value];
    return value === "all" ? total : undefined;
  };
  const options = FILTERS.map((value) => {
    const name = value === "all" ? "All" : CULL_LABELS[value].many;
    const count = countOf(value);
    const content = (
      <>
        {value !== "all" && <CullMark cull={value} decorative />}
        <span className={value === "all" ? undefined : "roomy-only"}>{name}</span>
        <span className="faint">{counting ? "…" : count !== undefined && formatCount(count)}</span>
      </>
    );
    const label = counting || count === undefined ? name : `${name}: ${count}`;
    return { value, label, content };
  });
  return (
    <Segmented
      label="Show"
      options={options}
      value={useStore(cullFilter)}
      onChange={cullFilter.set}
    />
  );
}

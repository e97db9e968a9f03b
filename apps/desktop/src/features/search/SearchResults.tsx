import { SearchX } from "lucide-react";
import { ActionButton } from "@/actions";
import { cullCounts, usePhotos } from "@/features/photos/view";
import { invoke, type SearchSort } from "@/ipc";
import { plural } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Button, EmptyState, type MenuItem, Notice, ProgressBar, toastFailure } from "@/ui";
import { searchSort } from "./place";
import { searchCounting, searchHints, searchUncounted } from "./searchOrder";
import { useSuggestions } from "./useSuggestions";
import "./search.css";

export function SearchTitle({ text }: { text: string }) {
  const { snapshot } = usePhotos();
  const counting = useStore(searchCounting);
  const total = useStore(searchUncounted) ? (snapshot?.count ?? 0) : cullCounts().all;
  return (
    <>
      <h1 className="truncate">Results for “{text}”</h1>
      <span className="header-facts truncate">
        {snapshot && (counting ? "Counting photos…" : plural(total, "photo"))}
      </span>
    </>
  );
}

export function searchSortItems(scored: boolean): MenuItem[] {
  const item = (label: string, sort: SearchSort) => ({
    label,
    checked: searchSort.get() === sort,
    run: () => searchSort.set(sort),
  });
  return [
    item("Best match first", "relevance"),
    item("Newest first", "newest"),
    item("Oldest first", "oldest"),
    item("By file name", "filename"),
    ...(scored ? [item("By score", "score"), item("By sharpness", "sharpness")] : []),
  ];
}

export function NoResults() {
  return (
    <EmptyState
      icon={SearchX}
      title="No photos match"
      text="Search for part of a file name, a shoot, a camera or a lens, or for a day as date:2024-05-31."
    >
      <ActionButton action="app.cmdPalette">Change the search</ActionButton>
    </EmptyState>
  );
}

function IndexNotice() {
  const { data, refetch } = useSuggestions("");
  const index = data?.index_state;
  if (index?.state === "building") {
    return (
      <Notice>
        Indexing file names. Searches find everything meanwhile, only more slowly.
        <ProgressBar label="Indexing" share={Number(index.completed) / Number(index.total)} />
      </Notice>
    );
  }
  if (index?.state !== "unavailable") return null;
  const rebuild = () =>
    invoke("catalog_search_retry").then(
      () => refetch(),
      toastFailure("The index could not be rebuilt"),
    );
  return (
    <Notice tone="warning" actions={<Button onClick={rebuild}>Rebuild index</Button>}>
      File names are not indexed, so searching is slower.
    </Notice>
  );
}

/** What the user should know about the results below. */
export function SearchNotices() {
  return (
    <div className="search-notices">
      {useStore(searchHints).map((hint) => (
        <Notice key={hint}>{hint}</Notice>
      ))}
      <IndexNotice />
    </div>
  );
}

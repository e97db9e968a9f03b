import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useRef } from "react";
import { errorCode, invoke } from "@/ipc";
import { currentGeneration, nextGeneration } from "./generation";

const PROGRESS_INTERVAL_MS = 500;

/** Names that hold the text, and the state of the index, which is followed while it is built. */
export function useSuggestions(queryText: string) {
  const asked = useRef(queryText);
  return useQuery({
    queryKey: ["search-suggestions", queryText],
    queryFn: () => {
      // Only new text interrupts; asking again must not cut short the search behind the grid.
      const generation = asked.current === queryText ? currentGeneration() : nextGeneration();
      asked.current = queryText;
      return invoke("catalog_search_suggestions", { queryText, generation });
    },
    placeholderData: keepPreviousData,
    gcTime: 0,
    retry: (_, error) => errorCode(error) === "search_stale",
    retryDelay: 50,
    refetchInterval: ({ state }) =>
      state.data?.index_state.state === "building" && PROGRESS_INTERVAL_MS,
  });
}

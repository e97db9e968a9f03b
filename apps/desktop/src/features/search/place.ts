import { navigation } from "@/features/library/navigation";
import type { SearchSort } from "@/ipc";
import { Store, useObserved } from "@/lib/store";

export const searchSort = new Store<SearchSort>("relevance");

export const goToSearch = (text: string) => navigation.go({ kind: "search", text: text.trim() });

/** The text whose results the window shows, if it shows any. */
export function searchedText() {
  const { here } = navigation.get();
  return here.kind === "search" ? here.text : undefined;
}

export const useSearchedText = () => useObserved(navigation, searchedText);

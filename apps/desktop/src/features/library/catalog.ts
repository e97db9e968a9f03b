import { useEffect } from "react";
import { listen, queryClient } from "@/ipc";
import { coalesce } from "@/lib/coalesce";
import { Store } from "@/lib/store";

/** Goes up whenever rows of the catalog have changed. */
export const catalogChanges = new Store(0);

/** The key of a query that is read again whenever the catalog changes. */
export const catalogKey = (...parts: unknown[]) => ["catalog", ...parts];

/** Reads those queries again now. */
export const rereadCatalog = () => queryClient.invalidateQueries({ queryKey: catalogKey() });

const rereadSoon = coalesce(300, rereadCatalog);

let latestRevision = 0n;

/**
 * The latest revision of the catalog that the page has heard of. It counts the changes announced
 * since the application started, and a page that opens another library is loaded afresh.
 */
export const heardRevision = () => String(latestRevision);

export function noteRevision(revision: string) {
  if (BigInt(revision) > latestRevision) latestRevision = BigInt(revision);
}

/** For changes that the native side does not announce itself. */
export function noteCatalogChange() {
  catalogChanges.update((count) => count + 1);
  void rereadSoon();
}

export function useCatalogChanges() {
  useEffect(
    () =>
      listen("catalog-changed", ({ revision }) => {
        noteRevision(revision);
        noteCatalogChange();
      }),
    [],
  );
  useEffect(() => {
    // Drives come and go while the user is elsewhere.
    window.addEventListener("focus", rereadSoon);
    return () => window.removeEventListener("focus", rereadSoon);
  }, []);
}

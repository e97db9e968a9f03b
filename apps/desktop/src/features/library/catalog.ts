import { useEffect } from "react";
import { listen, queryClient } from "@/ipc";
import { coalesce } from "@/lib/coalesce";
import { Store } from "@/lib/store";

/** Goes up whenever rows of the catalog have changed. */
export const catalogChanges = new Store(0);

/** The key of a query that is read again whenever the catalog changes. */
export const catalogKey = (...parts: unknown[]) => ["catalog", ...parts];

/**
 * The key of a query that is read again only when photos may have come into the catalog or left
 * it, or its folders changed, and not after a change of decisions alone: counting them costs more.
 */
export const photosKey = (...parts: unknown[]) => ["catalog-photos", ...parts];

/** Reads those queries again now, of both kinds. */
export const rereadCatalog = () =>
  Promise.all([
    queryClient.invalidateQueries({ queryKey: catalogKey() }),
    queryClient.invalidateQueries({ queryKey: photosKey() }),
  ]);

const rereadSoon = coalesce(300, rereadCatalog);
const rereadDecisionsSoon = coalesce(300, () =>
  queryClient.invalidateQueries({ queryKey: catalogKey() }),
);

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
      listen("catalog-changed", ({ revision, decisions_only }) => {
        noteRevision(revision);
        if (!decisions_only) return noteCatalogChange();
        catalogChanges.update((count) => count + 1);
        void rereadDecisionsSoon();
      }),
    [],
  );
  useEffect(() => {
    // Drives come and go while the user is elsewhere.
    window.addEventListener("focus", rereadSoon);
    return () => window.removeEventListener("focus", rereadSoon);
  }, []);
}

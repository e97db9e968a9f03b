import { heardRevision } from "@/features/library/catalog";
import { decidedBetween } from "@/features/photos/decisions";
import { IDS_A_PAGE, type ListQuery, type Order } from "@/features/photos/order";
import { CULLS } from "@/features/photos/photo";
import {
  errorCode,
  type FilterKind,
  invoke,
  type QueryDescriptor,
  type SearchCursor,
  type SearchRow,
} from "@/ipc";
import { Store } from "@/lib/store";
import { countBucket, report, Span } from "@/reporting";
import { leapGeneration, nextGeneration } from "./generation";

/** What the parser had to say about the latest search. */
export const searchHints = new Store<readonly string[]>([]);

type Search = NonNullable<ListQuery["search"]>;

/** What has been read of a search's results, at one revision of the catalog. */
interface ResultsRead {
  key: string;
  /** The latest revision heard of before the search was prepared. */
  revision: string;
  ids: string[];
  /** The places of the rows in the order, one for each id. */
  places: Pick<SearchRow, "tier" | "sort_key" | "filename_key" | "logical_id">[];
  ended: boolean;
  indexAvailable?: boolean;
}
let lastRead: ResultsRead | undefined;

/**
 * How many of the results read before are still the first of the search now, or nothing when the
 * reading was of another search or anything may have moved. A decision moves no result unless the
 * list is filtered by decision; then the results before the first one decided stay, unless a
 * decided photo may have come in. All of them are kept only when the reading is kept whole, so
 * that "none of none" is not taken for a search that found nothing.
 */
function keptPlaces(
  read: ResultsRead | undefined,
  key: string,
  revision: string,
  query: ListQuery,
) {
  if (!read || read.key !== key) return undefined;
  const decided = decidedBetween(read.revision, revision);
  if (!decided) return undefined;
  const filtered = query.cull !== null || query.hide_rejects;
  if (!filtered || decided.size === 0) return read.ids.length;
  // Relevance ranks only a search of few enough results, so a change of their number reorders it.
  if (query.search?.sort === "relevance") return undefined;
  const positions = new Map(read.ids.map((id, at) => [id, at]));
  let first = read.ids.length;
  for (const id of decided) {
    const at = positions.get(id);
    if (at === undefined) return undefined;
    first = Math.min(first, at);
  }
  return first;
}

/**
 * Results come page after page, so their ids are kept as far as anyone has asked. After a
 * decision, those that it cannot have moved are kept from the reading before, and the rest are
 * read on from the last of them, whose place in the order no decision changes.
 */
function resultIds(descriptor: QueryDescriptor, heard: string, query: ListQuery, search: Search) {
  const key = JSON.stringify([query, search]);
  const before = lastRead;
  const kept = keptPlaces(before, key, heard, query);
  const read: ResultsRead = {
    key,
    revision: heard,
    ids: before?.ids.slice(0, kept ?? 0) ?? [],
    places: before?.places.slice(0, kept ?? 0) ?? [],
    ended: !!before?.ended && kept === before.ids.length,
    indexAvailable: before?.indexAvailable,
  };
  lastRead = read;
  const last = read.places.at(-1);
  let after: SearchCursor | null =
    last && !read.ended && read.indexAvailable !== undefined
      ? {
          catalog_revision: descriptor.catalog_revision,
          generation: descriptor.generation,
          index_available: read.indexAvailable,
          ...last,
        }
      : null;
  if (!after && !read.ended) {
    read.ids = [];
    read.places = [];
  }
  let reading = Promise.resolve();

  async function readUpTo(end: number) {
    while (!read.ended && read.ids.length < end) {
      const page = await invoke("catalog_search_grid_page", {
        descriptor,
        after,
        limit: IDS_A_PAGE,
      }).catch((error) => {
        // A cursor made from a kept place is refused once the index has changed; begin again.
        if (lastRead === read) lastRead = undefined;
        throw error;
      });
      for (const { tier, sort_key, filename_key, logical_id } of page.rows) {
        read.ids.push(logical_id);
        read.places.push({ tier, sort_key, filename_key, logical_id });
      }
      after = page.next_cursor;
      read.ended = after === null;
      if (after) read.indexAvailable = after.index_available;
    }
  }

  return async (offset: number, limit: number) => {
    reading = reading.then(() => readUpTo(offset + limit));
    await reading;
    return read.ids.slice(offset, offset + limit);
  };
}

/** How many results have each decision, whatever the filter. */
function countByDecision(descriptor: QueryDescriptor) {
  const count = (cull_effective: number) =>
    invoke("catalog_search_exact_count", { descriptor: { ...descriptor, cull_effective } });
  return Promise.all(CULLS.map(async (_, cull) => (await count(cull)).count));
}

/**
 * Counting a broad search takes far longer than its first page, which is shown meanwhile. The
 * counts are kept for the catalog's revision, and once they are in, the list is prepared again.
 */
export const searchCounting = new Store(false);
/** The counts failed, so the list was counted by its ids and no decision's count is known. */
export const searchUncounted = new Store(false);
export const countsArrived = new Store(0);
const UNCOUNTED = Symbol("uncounted");
const counted = new Map<string, Promise<string[] | typeof UNCOUNTED>>();
/**
 * The latest counts that came in for a search, at whatever revision. While a later revision is
 * counted they give the list its length, so that a photo far down stays where it was.
 */
const lastCounted = new Map<string, string[]>();

/**
 * A count that fails is not tried again until the catalog changes, so that a count that always
 * fails does not prepare the list over and over.
 */
function countsFor(query: ListQuery, search: Search, descriptor: QueryDescriptor) {
  const key = JSON.stringify([query, search, descriptor.catalog_revision]);
  let counts = counted.get(key);
  if (!counts) {
    counted.clear();
    counts = countByDecision(descriptor).catch((error) => {
      // A newer search overtook this one; it counts for itself.
      if (errorCode(error) !== "search_stale") return UNCOUNTED;
      counted.delete(key);
      throw error;
    });
    counted.set(key, counts);
    counts.then(
      (arrived) => {
        if (arrived === UNCOUNTED) return;
        const searchKey = JSON.stringify([query, search]);
        if (!lastCounted.has(searchKey)) lastCounted.clear();
        lastCounted.set(searchKey, arrived);
      },
      () => undefined,
    );
  }
  return counts;
}

/** How many results there are with these counts of each decision, as the filter shows them. */
function shownCount(query: ListQuery, counts: readonly string[]) {
  const only = CULLS.find((_, at) => at === query.cull) ?? null;
  return CULLS.reduce((sum, cull, at) => {
    const shown = only ? cull === only : !(query.hide_rejects && cull === "reject");
    return shown ? sum + Number(counts[at]) : sum;
  }, 0);
}

/** Counts that come this soon after the first page are waited for, so that nothing flickers. */
const COUNT_GRACE_MS = 50;
const PENDING = Symbol("pending");
async function soonOrPending<T>(promise: Promise<T>) {
  const grace = new Promise<typeof PENDING>((resolve) =>
    setTimeout(() => resolve(PENDING), COUNT_GRACE_MS),
  );
  return Promise.race([promise, grace]);
}

const searching = new Span("search");
let reportedQuery: string | undefined;

/** Every decision reads the results again, which is not another search. */
function reportSearch(query: ListQuery, descriptor: QueryDescriptor, count: number) {
  searching.end("completed", count);
  if (reportedQuery === JSON.stringify(query)) return;
  reportedQuery = JSON.stringify(query);
  const filter_kinds: FilterKind[] = [];
  if (descriptor.cull_effective !== null) filter_kinds.push("cull");
  if (descriptor.date) filter_kinds.push("date");
  if (descriptor.shoot_uid) filter_kinds.push("shoot");
  report.event({ name: "search_completed", result_bucket: countBucket(count), filter_kinds });
}

/** The results of a search, for as long as the catalog stays as it is. */
export async function searchOrder(query: ListQuery, search: Search): Promise<Order> {
  searching.begin();
  try {
    return await readOrder(query, search);
  } catch (error) {
    if (errorCode(error) !== "search_stale") searching.end("failed");
    throw error;
  }
}

async function readOrder(query: ListQuery, search: Search): Promise<Order> {
  const only = CULLS.find((_, at) => at === query.cull) ?? null;
  // What decisions changed is known by the revisions that the page hears of, which are not the
  // catalog's own, so the one that the results follow is taken before they are read.
  const heard = heardRevision();
  const prepared = invoke("catalog_search_prepare", {
    request: {
      query_text: search.text,
      shoot_uid: query.shoot_uid,
      cull_effective: only,
      hide_rejects: query.hide_rejects,
      date_from: null,
      date_to: null,
      sort: search.sort,
      generation: nextGeneration(),
    },
  });
  // Nothing has yet begun under this number, so a refusal says that the number itself is behind.
  const descriptor = await prepared.catch((error) => {
    if (errorCode(error) === "search_stale") leapGeneration();
    throw error;
  });
  searchHints.set([...new Set(descriptor.hints)]);
  const ids = resultIds(descriptor, heard, query, search);
  const counting = countsFor(query, search, descriptor);
  const firstIds = await ids(0, IDS_A_PAGE);
  const early = firstIds.length === IDS_A_PAGE ? await soonOrPending(counting) : await counting;
  searchCounting.set(early === PENDING);
  searchUncounted.set(early === UNCOUNTED);
  // Once the counts are in, or have failed, the list is prepared again.
  if (early === PENDING) {
    counting.then(
      () => countsArrived.update((n) => n + 1),
      () => undefined,
    );
  }
  // Until they are in, no decision has any. The list is as long as it was when last counted, or
  // else holds the photos of the first page; the new counts prepare it again.
  const counts = early === PENDING || early === UNCOUNTED ? CULLS.map(() => "0") : early;
  const lastCounts = lastCounted.get(JSON.stringify([query, search]));
  const count =
    early === PENDING
      ? Math.max(firstIds.length, lastCounts ? shownCount(query, lastCounts) : 0)
      : early === UNCOUNTED
        ? (await ids(0, Number.POSITIVE_INFINITY)).length
        : shownCount(query, counts);
  if (early !== PENDING) reportSearch(query, descriptor, count);
  return {
    counting: early === PENDING,
    info: {
      token: `search ${descriptor.generation}`,
      order_key: JSON.stringify([query, firstIds]),
      revision: descriptor.catalog_revision,
      count: String(count),
      section_count: "0",
      shoot_count: "0",
      counts,
    },
    ids,
    rows: async (offset, limit) =>
      invoke("catalog_search_grid_window", { ids: await ids(offset, limit) }),
    sections: async () => [],
    async resolve(id, oldPosition = 0) {
      const position = (await ids(0, oldPosition + IDS_A_PAGE)).indexOf(id);
      if (position >= 0) return position;
      return count > 0 ? Math.min(oldPosition, count - 1) : undefined;
    },
  };
}

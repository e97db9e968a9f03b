import { IDS_A_PAGE, type ListQuery, type Order } from "@/features/photos/order";
import { CULLS } from "@/features/photos/photo";
import { errorCode, type FilterKind, invoke, type QueryDescriptor, type SearchCursor } from "@/ipc";
import { Store } from "@/lib/store";
import { countBucket, report, Span } from "@/reporting";
import { leapGeneration, nextGeneration } from "./generation";

/** What the parser had to say about the latest search. */
export const searchHints = new Store<readonly string[]>([]);

/** Results come page after page, so their ids are kept as far as anyone has asked. */
function resultIds(descriptor: QueryDescriptor) {
  const ids: string[] = [];
  let after: SearchCursor | null = null;
  let ended = false;
  let reading = Promise.resolve();

  async function readUpTo(end: number) {
    while (!ended && ids.length < end) {
      const page = await invoke("catalog_search_grid_page", {
        descriptor,
        after,
        limit: IDS_A_PAGE,
      });
      ids.push(...page.rows.map((row) => row.logical_id));
      after = page.next_cursor;
      ended = after === null;
    }
  }

  return async (offset: number, limit: number) => {
    reading = reading.then(() => readUpTo(offset + limit));
    await reading;
    return ids.slice(offset, offset + limit);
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
  }
  return counts;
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

type Search = NonNullable<ListQuery["search"]>;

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
  const ids = resultIds(descriptor);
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
  // Until they are in, the list holds the photos of the first page, and no decision has any.
  const counts = early === PENDING || early === UNCOUNTED ? CULLS.map(() => "0") : early;
  const count =
    early === PENDING
      ? firstIds.length
      : early === UNCOUNTED
        ? (await ids(0, Number.POSITIVE_INFINITY)).length
        : CULLS.reduce((sum, cull, at) => {
            const shown = only ? cull === only : !(query.hide_rejects && cull === "reject");
            return shown ? sum + Number(counts[at]) : sum;
          }, 0);
  if (early !== PENDING) reportSearch(query, descriptor, count);
  return {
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

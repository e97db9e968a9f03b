import { type Query, QueryCache, QueryClient } from "@tanstack/react-query";
import { report } from "@/reporting";

/** How often, and how long after, a refresh that failed behind what is shown is tried again. */
export const REREAD_ATTEMPTS = 3;
export const REREAD_DELAY_MS = 1000;

// The refreshes in a row that failed behind each query's answer, which stays on the screen.
const failedRefreshes = new WeakMap<Query<unknown, unknown>, number>();

/**
 * A refresh that fails leaves the last answer on the screen, which then no longer says what the
 * catalog holds, and no later event may come to read it again: a read that fails once, such as the
 * first after a drive came back, is tried again a few times before the answer is left as it is.
 */
function readAgainLater(query: Query<unknown, unknown>) {
  const failed = (failedRefreshes.get(query) ?? 0) + 1;
  failedRefreshes.set(query, failed);
  if (failed > REREAD_ATTEMPTS) return;
  setTimeout(() => {
    if (query.getObserversCount() > 0) void query.fetch().catch(() => {});
  }, REREAD_DELAY_MS * failed);
}

/** Answers stay fresh until an event says otherwise, and no command depends on the network. */
export const queryClient = new QueryClient({
  queryCache: new QueryCache({
    onError(_, query) {
      if (query.state.data === undefined) return;
      report.ignored("background_refresh");
      readAgainLater(query);
    },
    onSuccess(_, query) {
      failedRefreshes.delete(query);
    },
  }),
  defaultOptions: {
    queries: {
      staleTime: Number.POSITIVE_INFINITY,
      retry: false,
      networkMode: "always",
      refetchOnWindowFocus: false,
    },
    mutations: { networkMode: "always" },
  },
});

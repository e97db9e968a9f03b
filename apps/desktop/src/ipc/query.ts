import { QueryCache, QueryClient } from "@tanstack/react-query";
import { report } from "@/reporting";

/** Answers stay fresh until an event says otherwise, and no command depends on the network. */
export const queryClient = new QueryClient({
  queryCache: new QueryCache({
    onError(_, query) {
      if (query.state.data !== undefined) report.ignored("background_refresh");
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

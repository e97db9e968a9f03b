import { QueryClient } from "@tanstack/react-query";

/** Answers stay fresh until an event says otherwise, and no command depends on the network. */
export const queryClient = new QueryClient({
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

import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import { invoke, tell, useNativeEvent } from "@/ipc";
import { useStore } from "@/lib/store";
import { dayBoundary } from "./dayBoundary";

export type Days = ReturnType<typeof useDays>;

/** The capture days of a source. Every photo has to be opened for them, so only while `wanted`. */
export function useDays(token: string, wanted: boolean) {
  const boundary_hour = useStore(dayBoundary);
  const [read, setRead] = useState(0);
  useNativeEvent(
    "import-dates-progress",
    (event) => event.token === token && setRead(Number(event.read)),
  );

  const dates = useQuery({
    queryKey: ["source-dates", token],
    queryFn: () => invoke("import_read_dates", { request: { token } }),
    enabled: wanted,
    gcTime: 0,
  });
  const { data, isFetching, refetch } = dates;
  useEffect(() => {
    if (!wanted && isFetching) tell("import_cancel_dates", { request: { token } });
    if (wanted && !isFetching && data?.cancelled) void refetch();
  }, [wanted, isFetching, data, refetch, token]);

  const complete = data && !data.cancelled ? data : undefined;
  const groups = useQuery({
    queryKey: ["source-days", token, boundary_hour],
    queryFn: () => invoke("import_day_groups", { request: { token, boundary_hour } }),
    enabled: Number(complete?.dated) > 0,
    placeholderData: keepPreviousData,
    gcTime: 0,
  });
  return { read, dates: complete, groups: groups.data, error: dates.error ?? groups.error };
}

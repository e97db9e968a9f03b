import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useMemo } from "react";
import { catalogKey } from "@/features/library/catalog";
import { nextMoment } from "@/features/photos/photo";
import { type DeviceSetDto, invoke } from "@/ipc";
import { formatBytes, formatPeriod, plural } from "@/lib/format";
import { FailedState, LoadingState } from "@/ui";
import { Facts } from "./Facts";
import { Tally } from "./Tally";

/** The native side names no more devices than this. */
const MOST_NAMES = 3;

function devices({ names, some_missing }: DeviceSetDto) {
  if (names.length === 0) return undefined;
  const rest = names.length === MOST_NAMES ? "perhaps more" : some_missing && "some unknown";
  return [...names, rest].filter(Boolean).join(", ");
}

export function SelectionDetails({ ids }: { ids: ReadonlySet<string> }) {
  // A selection can be far too long to serve as its own key.
  const key = useMemo(() => `${nextMoment()}:${ids.size}`, [ids]);
  const { data, error, refetch } = useQuery({
    queryKey: catalogKey("selection-details", key),
    queryFn: () => invoke("catalog_selection_details", { request: { ids: [...ids] } }),
    placeholderData: keepPreviousData,
    gcTime: 0,
  });
  if (error) return <FailedState title="No details" error={error} onRetry={refetch} />;
  if (!data) return <LoadingState label="Adding up…" />;
  const { picks, maybes, rejects, unflagged, captured_from: from, captured_to: to } = data;
  return (
    <>
      <div className="details-part">
        <h3>{plural(data.count, "photo")} selected</h3>
        <Tally counts={{ pick: picks, maybe: maybes, reject: rejects, unflagged }} />
      </div>
      <Facts
        facts={[
          ["Captured", from && to && formatPeriod(from, to)],
          ["Cameras", devices(data.cameras)],
          ["Lenses", devices(data.lenses)],
          ["File size", formatBytes(data.bytes)],
        ]}
      />
    </>
  );
}

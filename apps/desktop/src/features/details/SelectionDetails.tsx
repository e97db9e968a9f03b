import { keepPreviousData, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useMemo } from "react";
import { catalogChanges } from "@/features/library/catalog";
import { decisions, watchDecisions } from "@/features/photos/decisions";
import { nextMoment } from "@/features/photos/photo";
import { type DeviceSetDto, errorCode, invoke, type SelectionDetailsDto } from "@/ipc";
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

/** How long after a change of the catalog the sum waits for the answers that would explain it. */
const SETTLE_MS = 300;

const TALLY_FIELDS = { pick: "picks", maybe: "maybes", reject: "rejects", unflagged: "unflagged" };

/** The selection whose ids the native side keeps, by the name that they were sent under. */
let sentSelection: string | undefined;

/** Sends the ids of a selection once, and only its name when it is summed again. */
async function sumSelection(ids: ReadonlySet<string>, name: string) {
  const sum = (sent: string[]) =>
    invoke("catalog_selection_details", { request: { ids: sent, selection: name } });
  if (sentSelection === name && ids.size > 0) {
    try {
      return await sum([]);
    } catch (error) {
      // Kept no more, as after the library was opened again.
      if (errorCode(error) !== "selection_unknown") throw error;
    }
  }
  sentSelection = undefined;
  const summed = await sum([...ids]);
  sentSelection = name;
  return summed;
}

/**
 * Sums a selection once. A decision on all of it changes the sum here, and the catalog changes
 * that its calls announce need nothing read; any other change sums the selection again.
 */
function useSelectionSum(ids: ReadonlySet<string>) {
  // A selection can be far too long to serve as its own key, or to be sent at every sum.
  const name = useMemo(() => `${nextMoment()}:${ids.size}`, [ids]);
  const queryKey = useMemo(() => ["selection-details", name], [name]);
  const query = useQuery({
    queryKey,
    queryFn: () => sumSelection(ids, name),
    placeholderData: keepPreviousData,
    gcTime: 0,
  });
  const client = useQueryClient();

  useEffect(() => {
    let changes = 0;
    let explained = 0;
    let settling: ReturnType<typeof setTimeout> | undefined;
    const wholeDecisions = new WeakSet<string[]>();
    const sumAgain = () => {
      changes = explained = 0;
      void client.invalidateQueries({ queryKey });
    };
    // A change is announced before its call answers, so the answers are waited for.
    const settle = () => {
      settling ??= setTimeout(() => {
        settling = undefined;
        if (decisions.count() > 0) return settle();
        if (changes > explained) sumAgain();
        changes = explained = 0;
      }, SETTLE_MS);
    };
    const stopWatching = watchDecisions({
      decided(decided, cull, operations) {
        const chosen = new Set(decided);
        if (decided.length < ids.size || ![...ids].every((id) => chosen.has(id))) return;
        // A sum still being read was read before the decision, and a sum that has not come yet
        // has nothing to move: either is read again once the decision has landed.
        const state = client.getQueryState(queryKey);
        void client.cancelQueries({ queryKey });
        if (state?.data !== undefined && state.fetchStatus === "idle")
          wholeDecisions.add(operations);
        else {
          changes++;
          settle();
        }
        client.setQueryData<SelectionDetailsDto>(queryKey, (sum) => {
          if (!sum) return sum;
          const tally = Object.fromEntries(
            Object.values(TALLY_FIELDS).map((field) => [field, "0"]),
          );
          return { ...sum, ...tally, [TALLY_FIELDS[cull]]: sum.count };
        });
      },
      landed({ changed }, operations) {
        if (changed && wholeDecisions.has(operations)) explained++;
      },
      takenBack: sumAgain,
    });
    const stopListening = catalogChanges.subscribe(() => {
      changes++;
      settle();
    });
    return () => {
      stopWatching();
      stopListening();
      clearTimeout(settling);
    };
  }, [client, ids, queryKey]);
  return query;
}

export function SelectionDetails({ ids }: { ids: ReadonlySet<string> }) {
  const { data, error, refetch } = useSelectionSum(ids);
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

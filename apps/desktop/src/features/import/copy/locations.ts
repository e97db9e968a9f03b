import { useMutation, useQuery } from "@tanstack/react-query";
import { invoke, type LocationDto, type LocationState, queryClient } from "@/ipc";
import { dotted, formatBytes } from "@/lib/format";
import { toastFailure } from "@/ui";

const KEY = "copy-settings";

const TROUBLE: Partial<Record<LocationState, string>> = {
  unavailable: "not connected",
  not_answering: "its drive does not answer",
  changed: "a different folder is there now",
  refused: "cannot be used for this",
  unreadable: "the setting could not be read",
};

export const locationName = ({ label }: LocationDto) => label.join(" › ") || "Not chosen yet";

/** Such as "Pictures › Vorlen · 120 GB free". */
export function describeLocation(location: LocationDto) {
  const { state, free_bytes, network } = location;
  return dotted(
    locationName(location),
    TROUBLE[state] ?? (free_bytes !== null && `${formatBytes(free_bytes)} free`),
    network && "on the network",
  );
}

/** Reads a copy setting afresh whenever it is shown, since drives come and go. */
export function useCopySetting<T>(name: string, queryFn: () => Promise<T>) {
  return useQuery({ queryKey: [KEY, name], queryFn, gcTime: 0, staleTime: 0 }).data;
}

export const refreshCopySettings = () => queryClient.invalidateQueries({ queryKey: [KEY] });

/** Answers a function that saves a change and shows it wherever copy settings are. */
export function useCopyChange() {
  return useMutation({
    mutationFn: (change: () => Promise<unknown>) => change(),
    onError: toastFailure("That could not be saved"),
    onSettled: refreshCopySettings,
  }).mutate;
}

export const useCopyOptions = () =>
  useCopySetting("options", () => invoke("settings_import_copy_options"));

/** Where a copy of this source would go. */
export const useDestination = (token: string) =>
  useCopySetting(`destination ${token}`, () =>
    invoke("settings_first_copy_location", { sources: [token] }),
  );

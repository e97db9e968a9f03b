import { useQuery } from "@tanstack/react-query";
import { useId, useState } from "react";
import type { HandoffDestinationDto, HandoffScope, HandoffTarget } from "@/ipc";
import { toastRefusal } from "../messages";
import { usePreset } from "../presets/presets";
import { requestFor, useChoices } from "./choices";
import type { Planning } from "./Planning";

/** Null is the shoot's own Selects folder. */
type Picked = Partial<Record<HandoffTarget, HandoffDestinationDto | null>>;

function useFolder(planning: Planning, scope: HandoffScope, target: HandoffTarget) {
  const [picked, setPicked] = useState<Picked>({});
  const last = useQuery({
    queryKey: ["handoff-selects", useId()],
    queryFn: () => planning.lastSelects(scope),
    enabled: target === "selects",
    gcTime: 0,
  });
  const followsLast = target === "selects" && picked.selects === undefined;
  const pick = () =>
    planning.pickFolder().then((folder) => {
      if (folder) setPicked((before) => ({ ...before, [target]: folder }));
    }, toastRefusal("That folder was not chosen"));
  return {
    chosen: (followsLast ? last.data?.destination : picked[target]) ?? undefined,
    isKnown: !(followsLast && last.isPending),
    lastIsGone: followsLast && last.data?.reason === "unavailable",
    pick,
    goInShoot: () => setPicked((before) => ({ ...before, selects: null })),
  };
}

export type FolderChoice = ReturnType<typeof useFolder>;

/** Plans again whenever a choice changes. */
export function useHandoffPlan(planning: Planning, scope: HandoffScope) {
  const chosen = useChoices();
  const folder = useFolder(planning, scope, chosen.target);
  const { preset } = usePreset(chosen.presetUid, chosen.target === "preset");
  const request = folder.isKnown
    ? requestFor(chosen, scope, folder.chosen?.token, preset)
    : undefined;
  const plan = useQuery({
    queryKey: ["handoff-plan", useId(), request],
    queryFn: ({ signal }) => (request ? planning.prepare(request, signal) : null),
    // The last plan stands in, so that the sheet does not jump, but never for another target.
    placeholderData: (last, lastQuery) =>
      (lastQuery?.queryKey[2] as typeof request)?.target === request?.target ? last : undefined,
    staleTime: 0,
    gcTime: 0,
  });
  return { folder, plan };
}

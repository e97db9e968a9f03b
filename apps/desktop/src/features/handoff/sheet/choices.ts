import type {
  ExistingXmpDto,
  HandoffPrepareRequest,
  HandoffScope,
  HandoffStatusFilter,
  HandoffTarget,
  HandoffVariant,
  PresetDto,
  RatingMapping,
} from "@/ipc";
import { Store, useStore } from "@/lib/store";
import { oneOf, Preference } from "@/preferences";

export interface Subject {
  /** What the user calls these photos. */
  title: string;
  scope: HandoffScope;
}

const DEFAULTS = {
  target: "lightroom_xmp" as HandoffTarget,
  status: "picks" as HandoffStatusFilter,
  variant: "both" as HandoffVariant,
  besideOriginals: true,
  embedXmp: false,
  genericSidecar: false,
  existingXmp: "keep_source_raw" as ExistingXmpDto,
  template: null as string | null,
  presetUid: "",
};

export type Choices = typeof DEFAULTS & { mapping: RatingMapping };

/** The sheet opens as it was left. */
export const choices = new Store(DEFAULTS);

const RATING_MAPPINGS: readonly RatingMapping[] = [
  "five_stars",
  "one_star",
  "label_only",
  "flag_only",
];

/** How verdicts become ratings in XMP, which the preferences keep across launches and libraries. */
export const ratingMapping = new Preference(
  "vorlen.handoff.rating-mapping",
  oneOf(RATING_MAPPINGS, "five_stars"),
);

export function choose({ mapping, ...change }: Partial<Choices>) {
  if (mapping) ratingMapping.choose(mapping);
  choices.set({ ...choices.get(), ...change });
}

export const useChoices = (): Choices => ({
  ...useStore(choices),
  mapping: useStore(ratingMapping),
});

export const fitsInShoot = (target: HandoffTarget, scope: HandoffScope) =>
  target === "selects" && scope.kind === "shoot";

/** Nothing while a folder or a preset has yet to be chosen. */
export function requestFor(
  chosen: Choices,
  scope: HandoffScope,
  token: string | undefined,
  preset: PresetDto | undefined,
): HandoffPrepareRequest | undefined {
  const { target } = chosen;
  const needsFolder = target !== "lightroom_xmp" && !fitsInShoot(target, scope);
  if ((needsFolder && !token) || (target === "preset" && !preset)) return undefined;
  return {
    scope,
    target,
    // Photos that were selected by hand go whatever their decision.
    status: scope.kind === "explicit" ? "all" : chosen.status,
    variant: chosen.variant,
    rating_mapping: chosen.mapping,
    destination_token: token,
    write_xmp_next_to_originals: chosen.besideOriginals,
    package: {
      embed_xmp: chosen.embedXmp,
      existing_xmp: chosen.existingXmp,
      generic_sidecar: chosen.genericSidecar,
      naming_template: chosen.template,
    },
    preset_uid: preset?.uid,
    preset_version: preset?.version,
  };
}

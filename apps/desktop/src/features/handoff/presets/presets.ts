import { useQuery } from "@tanstack/react-query";
import { invoke, type PresetDraft, type PresetDto, type PresetSizing, queryClient } from "@/ipc";
import { dotted } from "@/lib/format";

const KEY = ["handoff-presets"];
const MAX_SLUG = 40;

export const METADATA = [
  { value: "remove_location", label: "Without location" },
  { value: "keep_all", label: "All metadata" },
  { value: "remove_all_nonessential", label: "No metadata" },
] as const;

export const NEW_DRAFT: PresetDraft = {
  slug: "",
  name: "",
  sizing: { kind: "long_edge", pixels: 2048 },
  crop: "full_frame",
  quality: 85,
  naming: { kind: "original" },
  metadata: "remove_location",
};

/**
 * The user's own presets, then the built-in ones; and the one with `uid`, or else the user's first.
 * None is taken for the user until they have made one, since every built-in one crops.
 */
export function usePreset(uid: string, enabled = true) {
  const query = useQuery({
    queryKey: KEY,
    queryFn: () => invoke("handoff_list_presets"),
    select: (all) => [...all].sort((a, b) => Number(a.builtin) - Number(b.builtin)),
    enabled,
  });
  const presets = query.data ?? [];
  const preset =
    presets.find((preset) => preset.uid === uid) ?? presets.find((preset) => !preset.builtin);
  return { query, presets, preset };
}

function slugOf(name: string) {
  const words = name.toLowerCase().match(/[a-z0-9]+/g) ?? ["preset"];
  return words.join("-").slice(0, MAX_SLUG);
}

/** Adds a version to `preset`, or else makes a new one. */
export async function savePreset(draft: PresetDraft, preset?: PresetDto) {
  const name = draft.name.trim();
  const request = {
    uid: preset?.uid,
    expected_version: preset?.version,
    draft: { ...draft, name, slug: slugOf(name) },
  };
  try {
    return await invoke("handoff_save_preset", { request });
  } finally {
    await queryClient.invalidateQueries({ queryKey: KEY });
  }
}

function describeSize(sizing: PresetSizing) {
  if (sizing.kind === "fixed") return `${sizing.width} × ${sizing.height} px`;
  return sizing.kind === "long_edge" ? `${sizing.pixels} px long edge` : "Full size";
}

export function describe({ sizing, quality, metadata }: PresetDraft) {
  const policy = METADATA.find(({ value }) => value === metadata)?.label;
  return dotted(describeSize(sizing), `Quality ${quality}`, "sRGB", policy);
}

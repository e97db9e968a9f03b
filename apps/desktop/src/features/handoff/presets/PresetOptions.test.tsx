import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { type PresetDto, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { PresetOptions } from "./PresetOptions";
import { NEW_DRAFT } from "./presets";

const preset = (uid: string, name: string, builtin: boolean) =>
  ({ uid, version: 1, builtin, draft: { ...NEW_DRAFT, name } }) as PresetDto;
const cover = preset("b1", "Facebook Cover", true);

test.each([
  ["no crop is taken for a user who has made no preset", [cover], "None chosen"],
  [
    "the user's own preset is taken before the built-in ones",
    [cover, preset("u1", "Web", false)],
    "Web",
  ],
])("%s", async (_, presets, chosen) => {
  fakeNative({ handoff_list_presets: () => presets });
  queryClient.clear();
  render(
    <QueryClientProvider client={queryClient}>
      <PresetOptions uid="" onChoose={() => {}} />
    </QueryClientProvider>,
  );
  expect(await screen.findByRole("button", { name: `Preset: ${chosen}` })).toBeTruthy();
});

test("a preset that keeps all metadata warns, before the start, that a RAW file will fail", async () => {
  const keepAll = {
    ...preset("u1", "Archive", false),
    raw_metadata_preview: "Keep all is unavailable.",
  };
  keepAll.draft.metadata = "keep_all";
  fakeNative({ handoff_list_presets: () => [keepAll] });
  queryClient.clear();
  render(
    <QueryClientProvider client={queryClient}>
      <PresetOptions uid="u1" onChoose={() => {}} />
    </QueryClientProvider>,
  );
  expect(
    await screen.findByText(
      /To hand off RAW files, choose a preset whose Metadata is “No metadata”/,
    ),
  ).toBeTruthy();
});

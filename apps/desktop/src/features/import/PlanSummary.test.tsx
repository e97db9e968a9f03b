import { render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import type { ImportSourceDto, SourcePlanDto } from "@/ipc";
import { PlanSummary } from "./PlanSummary";

const source = (fields: Partial<ImportSourceDto>) =>
  ({ token: "t", volume_label: null, card: null, ...fields }) as ImportSourceDto;

test.each([
  [
    "a folder, by its breadcrumb",
    { display_name: "Trip", location_segments: ["Home", "Pictures", "Trip"] },
    "Home › Pictures › Trip",
  ],
  [
    "a card's own folder, by its size",
    {
      display_name: "LUMIX",
      location_segments: ["LUMIX"],
      card: { has_dcim: true, size_bytes: "1468006400" },
    },
    "1.5 GB card",
  ],
  [
    "a card of unknown size, as a card",
    {
      display_name: "LUMIX",
      location_segments: ["LUMIX"],
      card: { has_dcim: true, size_bytes: null },
    },
    "Card",
  ],
  [
    "a folder on a card, by its breadcrumb",
    {
      display_name: "100_PANA",
      location_segments: ["LUMIX", "DCIM", "100_PANA"],
      card: { has_dcim: true, size_bytes: null },
    },
    "LUMIX › DCIM › 100_PANA",
  ],
])("the import sheet names %s, and its name once", (_, fields, where) => {
  render(<PlanSummary source={source(fields)} plan={undefined} counting />);
  const name = fields.display_name;
  expect(screen.getByRole("heading").textContent).toBe(name);
  expect(screen.getByText(where)).toBeTruthy();
  expect(screen.queryAllByText(name)).toHaveLength(1);
});

test("a card counts the folders that hold its photos, not the camera's DCIM above them", () => {
  const card = source({
    display_name: "EOS_DIGITAL",
    location_segments: ["EOS_DIGITAL"],
    card: { has_dcim: true, size_bytes: null },
  });
  const plan = {
    directories: "4",
    photo_folders: "2",
    supported_files: "85",
    already_imported: "0",
    symlinks: "0",
    hidden: "0",
    unsupported: "0",
    unreadable_directories: "0",
    unsupported_types: [],
  } as unknown as SourcePlanDto;
  render(<PlanSummary source={card} plan={plan} counting={false} />);
  expect(screen.getByText("in 2 folders")).toBeTruthy();
});

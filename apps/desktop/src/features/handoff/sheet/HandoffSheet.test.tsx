import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { type HandoffPrepared, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { SheetHost } from "@/ui";
import { choose } from "./choices";
import { openHandoff } from "./HandoffSheet";

/** Opens the sheet for the whole library, as its menu command does. */
function openSheet(title: string) {
  render(
    <QueryClientProvider client={queryClient}>
      <SheetHost />
    </QueryClientProvider>,
  );
  openHandoff({ title, scope: { kind: "library" } });
}

test("a plan that takes long, as from a slow drive, says that it is being made", async () => {
  let answer: (plan: HandoffPrepared) => void = () => {};
  fakeNative({
    handoff_prepare: () => new Promise((resolve) => (answer = resolve)),
    handoff_selects_default: () => ({ reason: "first_use" }) as never,
  });
  openSheet("Wedding");
  expect(await screen.findByText("Planning…")).toBeTruthy();
  answer({
    mapping_rows: [],
    plan_token: null,
    destinations: [],
    remembered_tokens: [],
    counts: {
      selected: "3",
      planned: "0",
      rotated: "0",
      skipped: "0",
      blocked: "0",
      physical_outputs: "0",
      existing_sidecar_skips: "0",
      jpeg_only_limitations: "0",
      unsupported_embedded_xmp: "0",
      changed_since_import: "0",
    },
    can_start: false,
    warn_before_shoot_write: false,
    offer_package: false,
  } as unknown as HandoffPrepared);
  expect(await screen.findByText("Nothing to write")).toBeTruthy();
  expect(screen.queryByText("Planning…")).toBeNull();
});

test("the tally counts what is written among the photos that the filter chose", async () => {
  const counts = {
    selected: "94",
    planned: "1",
    skipped: "6",
    blocked: "0",
    physical_outputs: "1",
  };
  fakeNative({
    handoff_prepare: () =>
      ({
        mapping_rows: [],
        destinations: [],
        remembered_tokens: [],
        counts: {
          ...counts,
          rotated: "0",
          unsupported_embedded_xmp: "0",
          jpeg_only_limitations: "0",
        },
        can_start: true,
      }) as unknown as HandoffPrepared,
    handoff_selects_default: () => ({ reason: "first_use" }) as never,
  });
  openSheet("Harbour");
  expect(await screen.findByText("1 of 7 picks · 1 file · 6 skipped")).toBeTruthy();
});

test("JPEGs without a preset say what the hand-off waits for", async () => {
  fakeNative({ handoff_selects_default: () => ({ reason: "first_use" }) as never });
  choose({ target: "preset", presetUid: "" });
  openSheet("Harbour");
  expect(await screen.findByText("Choose a preset first")).toBeTruthy();
  expect(screen.getByRole("button", { name: "Start hand-off" })).toHaveProperty("disabled", true);
});

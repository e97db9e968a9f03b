import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, test } from "vitest";
import { type GuidesLibraryFacts, type GuidesSnapshot, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { Checklist } from "./Checklist";

const snapshot = (state: object) =>
  ({
    state: {
      checklistHidden: false,
      checklistCollapsed: false,
      firstRunSample: "pending",
      ...state,
    },
    loadError: false,
    saveError: false,
    previousVersion: "2.0.0",
  }) as unknown as GuidesSnapshot;

const facts = (counts: Partial<GuidesLibraryFacts>): GuidesLibraryFacts => ({
  ownPhotoCount: 0,
  verdictCount: 0,
  hasCullPass: false,
  hasHandoff: false,
  ...counts,
});

const show = () =>
  render(
    <QueryClientProvider client={queryClient}>
      <Checklist />
    </QueryClientProvider>,
  );

beforeEach(() => queryClient.clear());

test("the steps are ticked off by what the library holds, and the sample counts as photos", async () => {
  fakeNative({
    guides_state_get: () => snapshot({ firstRunSample: "imported" }),
    guides_library_facts: () => facts({ verdictCount: 2 }),
  });
  show();
  await screen.findByText("Getting started · 1 of 3");
  expect(screen.getByText("(done)").parentElement?.textContent).toBe("Bring in photos (done)");
  expect(screen.getByRole("button", { name: "Decide on 3 photos" })).toBeTruthy();
});

test("the checklist folds and closes, and remembers it", async () => {
  let state = snapshot({});
  const native = fakeNative({
    guides_state_get: () => state,
    guides_library_facts: () => facts({ ownPhotoCount: 100, verdictCount: 3, hasHandoff: true }),
    guides_state_update: ({ update }) => {
      if (update.kind === "checklist_collapsed") state = snapshot({ checklistCollapsed: true });
      if (update.kind === "checklist_hidden") state = snapshot({ checklistHidden: true });
      return state;
    },
  });
  show();
  await screen.findByText("You are all set");
  await userEvent.click(screen.getByRole("button", { name: "Hide the steps" }));
  await screen.findByRole("button", { name: "Show the steps" });
  expect(screen.queryByRole("list")).toBeNull();
  await userEvent.click(screen.getByRole("button", { name: "Close the checklist" }));
  expect(screen.queryByText("You are all set")).toBeNull();
  expect(native.callsOf("guides_state_update")).toEqual([
    { update: { kind: "checklist_collapsed", collapsed: true } },
    { update: { kind: "checklist_hidden", hidden: true } },
  ]);
});

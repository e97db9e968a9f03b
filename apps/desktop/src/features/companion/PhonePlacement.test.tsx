import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { type PlacementShootDto, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { describePlacement, PhonePlacement } from "./PhonePlacement";

const beach: PlacementShootDto = {
  shootId: "p1",
  name: "Beach",
  photos: "3",
  placed: "0",
  status: "offered",
  failure: null,
};

function show(shoots: PlacementShootDto[]) {
  const native = fakeNative({
    phone_placement_snapshot: () => ({ shoots }),
    phone_placement_start: () => true,
    phone_placement_later: () => null,
    phone_placement_keep_full_res: () => null,
  });
  queryClient.clear();
  const view = render(
    <QueryClientProvider client={queryClient}>
      <PhonePlacement />
    </QueryClientProvider>,
  );
  return { native, view };
}

test("offers a phone shoot to place here, in a chosen folder, later or not at all", async () => {
  const { native } = show([beach]);
  await screen.findByText("3 photos taken on the phone");
  await userEvent.click(screen.getByRole("button", { name: "Place in…" }));
  await userEvent.click(screen.getByRole("button", { name: "Place" }));
  await userEvent.click(screen.getByRole("button", { name: "Later" }));
  await userEvent.click(screen.getByRole("button", { name: "Keep full resolution" }));
  expect(native.callsOf("phone_placement_start")).toEqual([
    { shootIds: ["p1"], chooseFolder: true },
    { shootIds: ["p1"], chooseFolder: false },
  ]);
  expect(native.callsOf("phone_placement_later")).toEqual([{ shootIds: ["p1"] }]);
  expect(native.callsOf("phone_placement_keep_full_res")).toEqual([{ shootIds: ["p1"] }]);
});

test("shows the progress of a placement and why it stopped", async () => {
  show([
    {
      ...beach,
      status: "retrying",
      placed: "1",
      failure: "The folder for the photos is not there.",
    },
  ]);
  await screen.findByText(
    "Placed 1 of 3. The folder for the photos is not there. It is tried again soon.",
  );
  expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("33");
  expect(screen.queryByRole("button", { name: "Place" })).toBeNull();
  expect(describePlacement({ ...beach, status: "placed" })).toBe("3 photos placed in the library");
});

test("shows nothing when no phone shoot is offered", async () => {
  const { native, view } = show([]);
  await new Promise((resolve) => setTimeout(resolve, 20));
  expect(native.callsOf("phone_placement_snapshot").length).toBeGreaterThan(0);
  expect(view.container.textContent).toBe("");
});

import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import type { HandoffPrepared } from "@/ipc";
import { choose } from "./choices";
import { PlanNotes } from "./PlanNotes";

const plan = {
  offer_package: false,
  counts: { rotated: "1", blocked: "0", unsupported_embedded_xmp: "0", jpeg_only_limitations: "0" },
} as HandoffPrepared;

const usual = { forLightroom: false, takingEdited: false, onTakeEdited: () => {} };

test.each([
  ["package", "Embed in the copies", "1 photo is rotated here, but a package copies the files"],
  ["selects", "Add sidecars", "1 photo is rotated here, but Selects copy the files"],
] as const)(
  "a %s that would lose a rotation says so, and offers to carry it",
  async (target, carry, said) => {
    choose({ target, embedXmp: false, genericSidecar: false });
    const { rerender, unmount } = render(<PlanNotes plan={plan} {...usual} />);
    expect(screen.getByText(new RegExp(`^${said} unchanged`))).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: carry }));
    rerender(<PlanNotes plan={plan} {...usual} />);
    expect(screen.queryByText(/rotated here/)).toBeNull();
    unmount();
  },
);

test("a hand-off that writes a sidecar or renditions says nothing of rotations", () => {
  for (const target of ["lightroom_xmp", "preset"] as const) {
    choose({ target, embedXmp: false, genericSidecar: false });
    const { unmount } = render(<PlanNotes plan={plan} {...usual} />);
    expect(screen.queryByText(/rotated here/)).toBeNull();
    unmount();
  }
});

test("an original edited in another program is told from one replaced, and can go as it is", async () => {
  const onTakeEdited = vi.fn();
  const changed = {
    ...plan,
    counts: { ...plan.counts, rotated: "0", blocked: "3", changed_since_import: "3" },
  };
  const edited = { ...changed, counts: { ...changed.counts, edited_since_import: "2" } };
  render(<PlanNotes plan={edited} {...usual} onTakeEdited={onTakeEdited} />);
  expect(screen.getByText(/originals of 2 photos were edited in another program/)).toBeTruthy();
  expect(screen.getByText(/1 photo has changed since import/)).toBeTruthy();
  expect(screen.queryByText(/blocked/)).toBeNull();
  await userEvent.click(screen.getByRole("button", { name: "Hand off as they are now" }));
  expect(onTakeEdited).toHaveBeenCalledOnce();
});

test("photos whose files are damaged are told of before their JPEGs are made", () => {
  choose({ target: "preset" });
  render(<PlanNotes plan={{ ...plan, counts: { ...plan.counts, damaged: "2" } }} {...usual} />);
  screen.getByText(/^2 photos are damaged: only part of their files can be read/);
});

test("JPEGs too damaged to embed in are told apart from the blocked, with the way to include them", () => {
  choose({ target: "package", embedXmp: true });
  const counts = {
    ...plan.counts,
    rotated: "0",
    blocked: "3",
    changed_since_import: "0",
    edited_since_import: "0",
    unwalkable_headers: "2",
  };
  render(<PlanNotes plan={{ ...plan, counts }} {...usual} />);
  screen.getByText(/^2 photos have a JPEG whose headers are too damaged to embed decisions in/);
  screen.getByText(/Turn embedding off to hand them off as they are\.$/);
  screen.getByText(/^1 photo is blocked/);
});

test("JPEGs too damaged to make renditions of are told apart from the blocked, with no advice to embed", () => {
  choose({ target: "preset" });
  const counts = {
    ...plan.counts,
    rotated: "0",
    blocked: "2",
    changed_since_import: "0",
    edited_since_import: "0",
    undecodable_jpegs: "1",
  };
  render(<PlanNotes plan={{ ...plan, counts }} {...usual} />);
  screen.getByText(/^1 JPEG has headers too damaged to be read, and will be left out/);
  expect(screen.queryByText(/embedding/)).toBeNull();
  screen.getByText(/^1 photo is blocked/);
});

test("RAW files whose metadata the preset cannot carry are told apart from the blocked, with the way to include them", () => {
  choose({ target: "preset" });
  const counts = {
    ...plan.counts,
    rotated: "0",
    blocked: "4",
    changed_since_import: "0",
    edited_since_import: "0",
    raw_metadata_limited: "3",
  };
  render(<PlanNotes plan={{ ...plan, counts }} {...usual} />);
  screen.getByText(/^3 RAW files cannot keep their metadata as this preset asks/);
  screen.getByText(/Choose a preset whose Metadata is “No metadata” to include them\.$/);
  screen.getByText(/^1 photo is blocked/);
});

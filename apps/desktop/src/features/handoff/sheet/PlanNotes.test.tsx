import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import type { HandoffPrepared } from "@/ipc";
import { choices, choose } from "./choices";
import { PlanNotes } from "./PlanNotes";

const plan = {
  offer_package: false,
  counts: { rotated: "1", blocked: "0", unsupported_embedded_xmp: "0", jpeg_only_limitations: "0" },
} as HandoffPrepared;

const usual = { forLightroom: false, takingEdited: false, onTakeEdited: () => {} };

test("a package that would lose a rotation says so, and offers to carry it", async () => {
  choose({ target: "package", embedXmp: false, genericSidecar: false });
  const { rerender } = render(<PlanNotes plan={plan} {...usual} />);
  expect(screen.getByText(/1 photo is rotated here/)).toBeTruthy();
  await userEvent.click(screen.getByRole("button", { name: "Embed in the copies" }));
  expect(choices.get().embedXmp).toBe(true);
  rerender(<PlanNotes plan={plan} {...usual} />);
  expect(screen.queryByText(/rotated here/)).toBeNull();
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

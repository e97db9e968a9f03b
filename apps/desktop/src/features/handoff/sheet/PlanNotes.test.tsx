import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import type { HandoffPrepared } from "@/ipc";
import { choices, choose } from "./choices";
import { PlanNotes } from "./PlanNotes";

const plan = {
  offer_package: false,
  counts: { rotated: "1", blocked: "0", unsupported_embedded_xmp: "0", jpeg_only_limitations: "0" },
} as HandoffPrepared;

test("a package that would lose a rotation says so, and offers to carry it", async () => {
  choose({ target: "package", embedXmp: false, genericSidecar: false });
  const { rerender } = render(<PlanNotes plan={plan} forLightroom={false} />);
  expect(screen.getByText(/1 photo is rotated here/)).toBeTruthy();
  await userEvent.click(screen.getByRole("button", { name: "Embed in the copies" }));
  expect(choices.get().embedXmp).toBe(true);
  rerender(<PlanNotes plan={plan} forLightroom={false} />);
  expect(screen.queryByText(/rotated here/)).toBeNull();
});

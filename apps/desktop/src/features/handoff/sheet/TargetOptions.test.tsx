import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { choices } from "./choices";
import { PackageOptions } from "./TargetOptions";

test("the sidecar switch says that it does not apply while decisions are embedded", async () => {
  choices.set({ ...choices.get(), embedXmp: false, genericSidecar: true });
  render(<PackageOptions />);
  const sidecars = screen.getByRole("switch", { name: "Add a sidecar for every photo" });
  expect([sidecars.ariaChecked, sidecars.hasAttribute("disabled")]).toEqual(["true", false]);

  await userEvent.click(screen.getByRole("switch", { name: "Embed decisions in the copies" }));
  expect([sidecars.ariaChecked, sidecars.hasAttribute("disabled")]).toEqual(["false", true]);
  screen.getByText(/Off while decisions are embedded in the copies/);

  // The choice comes back with the sidecars once decisions are no longer embedded.
  await userEvent.click(screen.getByRole("switch", { name: "Embed decisions in the copies" }));
  expect(sidecars.ariaChecked).toBe("true");
});

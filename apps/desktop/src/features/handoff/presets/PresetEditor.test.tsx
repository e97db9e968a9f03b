import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { queryClient } from "@/ipc";
import { PresetEditor } from "./PresetEditor";
import { NEW_DRAFT } from "./presets";

test("a new preset cannot be saved without a name, and the sheet says so", async () => {
  render(
    <QueryClientProvider client={queryClient}>
      <PresetEditor initial={NEW_DRAFT} onSaved={() => {}} onClose={() => {}} />
    </QueryClientProvider>,
  );
  const save = screen.getByRole("button", { name: "Save preset" });
  expect(save).toHaveProperty("disabled", true);
  expect(save.getAttribute("aria-describedby")).toBeTruthy();
  expect(screen.getByText("Give the preset a name to save it.").id).toBe(
    save.getAttribute("aria-describedby"),
  );

  await userEvent.type(screen.getByRole("textbox", { name: "Name" }), "Web");
  expect(save).toHaveProperty("disabled", false);
  expect(screen.queryByText("Give the preset a name to save it.")).toBeNull();
});

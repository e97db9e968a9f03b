import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { type ChosenFolder, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { SheetHost } from "@/ui";
import { showCreateLibrary } from "./CreateLibrary";

test("a folder chosen while the default is still looked for is the one shown", async () => {
  let answerDefault = (_: ChosenFolder) => {};
  fakeNative({
    library_default_folder: () => new Promise((resolve) => (answerDefault = resolve)),
    library_choose_folder: () => ({ labels: ["Home", "Elsewhere"] }),
  });
  render(
    <QueryClientProvider client={queryClient}>
      <SheetHost />
    </QueryClientProvider>,
  );
  act(() => showCreateLibrary());
  await screen.findByText("Not chosen");
  await userEvent.click(screen.getByRole("button", { name: "Change…" }));
  await screen.findByText("Home › Elsewhere");

  // Its answer, however late, changes nothing.
  await act(async () => {
    answerDefault({ labels: ["Home", "Pictures"] });
    await new Promise((resolve) => setTimeout(resolve, 20));
  });
  expect(screen.queryByText("Home › Pictures")).toBeNull();
  screen.getByText("Home › Elsewhere");
});

import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { Settings } from "./Settings";

test("the settings say that a file of the places Vorlen remembers for drives could not be read", async () => {
  const notice =
    "Vorlen could not read the places it remembers for your drives, in /home/a/v1_paths.json.";
  fakeNative({ library_remembered_paths_notice: () => notice });
  render(
    <QueryClientProvider client={queryClient}>
      <Settings onClose={() => {}} />
    </QueryClientProvider>,
  );
  expect(await screen.findByText(notice)).toBeTruthy();
});

import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { type LibraryStatus, queryClient, type Upgrading } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { Welcome } from "./Welcome";

test("a library chosen with Open says while its catalog is updated how far that has come", async () => {
  let upgrading: Upgrading | null = null;
  let opened = (_: LibraryStatus) => {};
  fakeNative({
    library_choose_folder: () => ({ labels: ["Trip"] }),
    library_open: () => new Promise((resolve) => (opened = resolve)),
    library_upgrading: () => upgrading,
  });
  render(
    <QueryClientProvider client={queryClient}>
      <Welcome status={{ kind: "welcome" }} />
    </QueryClientProvider>,
  );
  await userEvent.click(screen.getByRole("button", { name: "Open an existing library" }));

  upgrading = { label: "Trip", upgrade: { done: 0, steps: 3 } };
  await screen.findByText("Updating “Trip” for this version…");
  await screen.findByText("Backing up the catalog…");
  // Leaving it halfway would gain nothing, so no way out is offered meanwhile.
  expect(screen.queryByRole("button", { name: "Create a library" })).toBeNull();
  upgrading = { label: "Trip", upgrade: { done: 2, steps: 3 } };
  await screen.findByText("Updating the catalog, step 2 of 2…");

  upgrading = null;
  opened({ kind: "ready", label: "Trip", opening: 1 });
  await waitFor(() => expect(screen.queryByText("Updating “Trip” for this version…")).toBeNull());
});

test("the first screen says which file of what it remembers could not be read, beside its ways out", () => {
  fakeNative({});
  const notice =
    "Vorlen could not read the places it remembers for your drives, in /home/a/v1_paths.json.";
  render(
    <QueryClientProvider client={queryClient}>
      <Welcome status={{ kind: "welcome", notice }} />
    </QueryClientProvider>,
  );
  expect(screen.getByText(notice)).toBeTruthy();
  expect(screen.getByRole("button", { name: "Create a library" })).toBeTruthy();
});

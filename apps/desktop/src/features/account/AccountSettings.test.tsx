import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { queryClient, type Snapshot } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { Toaster } from "@/ui";
import { AccountSettings } from "./AccountSettings";

function showPage(snapshot: Snapshot, copied = true) {
  queryClient.clear();
  fakeNative({ account_snapshot: () => snapshot, account_copy_sign_in_link: () => copied });
  render(
    <QueryClientProvider client={queryClient}>
      <AccountSettings />
      <Toaster />
    </QueryClientProvider>,
  );
}

test("names who is signed in and offers to sign out", async () => {
  showPage({
    phase: "signed_in",
    shell_allowed: true,
    profile: { name: "Ada Lovelace", email: "ada@example.com" },
  });
  await screen.findByText("Signed in as");
  screen.getByText("Ada Lovelace");
  screen.getByText("ada@example.com");
  screen.getByRole("button", { name: "Sign out…" });
});

test("after the session ended, keeps the name and offers to sign in again", async () => {
  showPage({
    phase: "session_ended",
    shell_allowed: true,
    profile: { name: "", email: "ada@example.com" },
  });
  await screen.findByText("ada@example.com");
  screen.getByText("Your session ended");
  expect(screen.queryByRole("button", { name: "Sign out…" })).toBeNull();
  screen.getByRole("button", { name: "Sign in again" });
});

test("a link that could not be copied is said to be so", async () => {
  showPage({ phase: "waiting", shell_allowed: true, profile: null }, false);
  await userEvent.click(await screen.findByRole("button", { name: "Copy the link" }));
  await screen.findByText("The link could not be copied; start the sign-in again");
});

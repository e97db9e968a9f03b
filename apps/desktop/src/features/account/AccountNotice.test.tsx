import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { type Phase, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { AccountNotice } from "./AccountNotice";

function showNotice(phase: Phase) {
  queryClient.clear();
  const native = fakeNative({
    account_snapshot: () => ({ phase, shell_allowed: true, profile: null }),
    account_action: () => ({ phase: "offline_expired", shell_allowed: true, profile: null }),
  });
  const { container } = render(
    <QueryClientProvider client={queryClient}>
      <AccountNotice />
    </QueryClientProvider>,
  );
  return { native, container };
}

test("a session that ends in use offers to sign in again, or to go on without", async () => {
  const { native } = showNotice("session_ended");
  await screen.findByText("Your session ended.");
  await userEvent.click(screen.getByRole("button", { name: "Not now" }));
  expect(native.callsOf("account_action")).toEqual([{ action: "dismiss" }]);
  expect(screen.queryByText("Your session ended.")).toBeNull();
});

test("says nothing while the account is at rest", async () => {
  const { native, container } = showNotice("signed_in");
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(native.callsOf("account_snapshot")).toHaveLength(1);
  expect(container.textContent).toBe("");
});

test("with a library open, never reads the saved sign-in again, which could close it", async () => {
  const { native } = showNotice("store_failed");
  await screen.findByText("Your sign-in could not be read or saved.");
  expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
  await userEvent.click(screen.getByRole("button", { name: "Sign in again" }));
  expect(native.callsOf("account_action")).toEqual([{ action: "begin" }]);

  queryClient.clear();
  document.body.innerHTML = "";
  showNotice("locked");
  await screen.findByText("Your keyring is locked.");
  expect(screen.getAllByRole("button").map((button) => button.textContent)).toEqual(["Not now"]);
});

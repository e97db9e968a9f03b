import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { type Phase, queryClient, type Snapshot } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { SignInGate } from "./SignInGate";

const at = (phase: Phase): Snapshot => ({ phase, shell_allowed: false, profile: null });

function showGate(phase: Phase) {
  const native = fakeNative({
    account_action: ({ action }) => at(action === "begin" ? "waiting" : "first_run"),
    account_copy_sign_in_link: () => true,
  });
  render(
    <QueryClientProvider client={queryClient}>
      <SignInGate snapshot={at(phase)} />
    </QueryClientProvider>,
  );
  const actions = () => native.callsOf("account_action").map((call) => call.action);
  return { native, actions };
}

test("offers the one next step of each phase and sends it", async () => {
  const { actions } = showGate("first_run");
  await userEvent.click(screen.getByRole("button", { name: "Sign in with your browser" }));
  expect(actions()).toEqual(["begin"]);
});

test("while the browser has the sign-in, offers to reopen it, copy its link or cancel", async () => {
  const { native, actions } = showGate("not_finished");
  screen.getByRole("heading", { name: "Still waiting for your browser" });
  await userEvent.click(screen.getByRole("button", { name: "Open the page again" }));
  await userEvent.click(screen.getByRole("button", { name: "Copy the link" }));
  await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
  expect(actions()).toEqual(["reopen", "cancel"]);
  expect(native.callsOf("account_copy_sign_in_link")).toHaveLength(1);
});

test("a locked keyring asks to read the sign-in again, not to start another", async () => {
  const { actions } = showGate("locked");
  await userEvent.click(screen.getByRole("button", { name: "Try again" }));
  expect(actions()).toEqual(["retry_read"]);
});

test("a saved sign-in that cannot be read offers a fresh sign-in besides reading it again", async () => {
  const { actions } = showGate("store_failed");
  await userEvent.click(screen.getByRole("button", { name: "Try again" }));
  await userEvent.click(screen.getByRole("button", { name: "Sign in again" }));
  expect(actions()).toEqual(["retry_read", "begin"]);
});

import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { queryClient } from "@/ipc";
import { emit, fakeNative } from "@/testing/native";
import { SheetHost, Toaster } from "@/ui";
import { useDeepLinks } from "./useDeepLinks";

function Listening() {
  useDeepLinks();
  return null;
}

function showWindow(shellAllowed: boolean) {
  queryClient.clear();
  const account = { phase: shellAllowed ? "signed_in" : "first_run", shell_allowed: shellAllowed };
  queryClient.setQueryData(["account"], { ...account, profile: null });
  fakeNative({
    deep_link_ready: () => null,
    account_snapshot: () => ({ ...account, profile: null }) as never,
    companion_request_visible: () => true,
    companion_snapshot: () => ({ signed_in: true, connected: false, consented: false }) as never,
  });
  render(
    <QueryClientProvider client={queryClient}>
      <Listening />
      <SheetHost />
      <Toaster />
    </QueryClientProvider>,
  );
}

test("the phone's link to connect opens the page where this computer is connected", async () => {
  showWindow(true);
  await emit("deep-link-outcome", { route: "phone_sync_connect", status: "ready" });
  const phone = await screen.findByRole("tab", { name: "Phone" });
  expect(phone.getAttribute("aria-selected")).toBe("true");
  await screen.findByRole("button", { name: "Connect…" });
  await userEvent.keyboard("{Escape}");
  expect(screen.queryByRole("dialog")).toBeNull();
});

test("before the account lets the user in, the link says what to do first", async () => {
  showWindow(false);
  await emit("deep-link-outcome", { route: "phone_sync_connect", status: "ready" });
  await screen.findByText("Sign in to Vorlen first, then open the link from your phone again.");
  expect(screen.queryByRole("dialog")).toBeNull();
});

test("a link that leads nowhere yet says so", async () => {
  showWindow(true);
  await emit("deep-link-outcome", { route: "gallery", status: "not_available_yet" });
  await screen.findByText("Gallery links are not available yet.");
});

import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import { queryClient } from "@/ipc";
import { emit, fakeNative } from "@/testing/native";
import { SheetHost, Toaster } from "@/ui";
import { useDeepLinks } from "./useDeepLinks";

function Listening() {
  useDeepLinks();
  return null;
}

const signedIn = { phase: "signed_in", shell_allowed: true, profile: null } as const;

/** The window, with the account known already unless `snapshots` answers its reads one by one. */
function showWindow(shellAllowed: boolean, snapshots?: () => Promise<unknown>) {
  queryClient.clear();
  const account = { phase: shellAllowed ? "signed_in" : "first_run", shell_allowed: shellAllowed };
  if (!snapshots) queryClient.setQueryData(["account"], { ...account, profile: null });
  fakeNative({
    deep_link_ready: () => null,
    account_snapshot: () => (snapshots ? snapshots() : { ...account, profile: null }) as never,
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

// The saved sign-in is still being read, or the keyring that holds it has yet to answer.
test.each(["loading", "keyring_not_answering"])(
  "a link that launched Vorlen waits for the account to be read (%s)",
  async (phase) => {
    const answers: ((snapshot: unknown) => void)[] = [];
    showWindow(true, () => new Promise((resolve) => answers.push(resolve)));
    await emit("deep-link-outcome", { route: "phone_sync_connect", status: "ready" });
    await act(async () => answers.shift()?.({ phase, shell_allowed: false, profile: null }));
    expect(screen.queryByText(/Sign in to Vorlen first/)).toBeNull();
    // The screen polls an account that is still moving; here the test asks again in its place.
    void queryClient.refetchQueries({ queryKey: ["account"] });
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    await act(async () => answers.shift()?.(signedIn));
    const phone = await screen.findByRole("tab", { name: "Phone" });
    expect(phone.getAttribute("aria-selected")).toBe("true");
    expect(screen.queryByText(/Sign in to Vorlen first/)).toBeNull();
    await userEvent.keyboard("{Escape}");
  },
);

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

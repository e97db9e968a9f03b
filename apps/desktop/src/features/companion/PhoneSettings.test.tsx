import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import { type CompanionSnapshot, queryClient, type ShootDto, type WaitingCardDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { describeStatus, PhoneSettings } from "./PhoneSettings";

const shoot = { id: "s1", name: "Harbour" } as ShootDto;

const eosCard = { label: "EOS_DIGITAL", count: "12", firstCapturedAt: null };

function show(
  snapshot: Partial<CompanionSnapshot> | (() => Partial<CompanionSnapshot>),
  waiting = (): WaitingCardDto[] => [eosCard],
) {
  const native = fakeNative({
    companion_snapshot: () => ({
      configured: true,
      signed_in: true,
      sign_in_known: true,
      connected: false,
      consented: false,
      pull_stopped: null,
      sends_held: null,
      ...(typeof snapshot === "function" ? snapshot() : snapshot),
    }),
    companion_connect: () => null,
    companion_account_deletion: () => ({ status: "unavailable" }),
    phone_placement_snapshot: () => ({ shoots: [] }),
    card_decisions_waiting: waiting,
    shoots_list_page: () =>
      ({ shoots: [shoot], next_cursor: null, library_photo_count: "3" }) as never,
    companion_status: () => [
      { shootId: "s1", state: "paused", option: "previews", reason: "quota_full" },
    ],
  });
  render(
    <QueryClientProvider client={queryClient}>
      <PhoneSettings />
    </QueryClientProvider>,
  );
  return native;
}

test("asks for a sign-in, then to connect this computer", async () => {
  show({ signed_in: false });
  await screen.findByText("Sign in to sync with your phone");
});

test("while the keyring has not answered, says the sign-in is being read, not signed out", async () => {
  let known = false;
  show(() => ({ signed_in: known, sign_in_known: known }));
  await screen.findByText("Reading your sign-in…");
  expect(screen.queryByText("Sign in to sync with your phone")).toBeNull();
  known = true;
  await screen.findByRole("button", { name: "Connect…" }, { timeout: 3000 });
  expect(screen.queryByText("Reading your sign-in…")).toBeNull();
});

test("connects this computer in the browser", async () => {
  const native = show({});
  await userEvent.click(await screen.findByRole("button", { name: "Connect…" }));
  expect(native.callsOf("companion_connect")).toHaveLength(1);
  expect(screen.queryByText("Harbour")).toBeNull();
});

test("shows each shoot's sync and the decisions that wait for a card", async () => {
  show({ connected: true, consented: true });
  await screen.findByText("Paused: your cloud storage is full");
  screen.getByText("EOS_DIGITAL");
  screen.getByText("12 decisions, applied when the photos are imported");
  expect(describeStatus({ shootId: "s", state: "synced", option: null, reason: null })).toBe(
    "On the phone",
  );
});

test("says why decisions from the phone stopped arriving in this library", async () => {
  show({ connected: true, consented: true, pull_stopped: "refused_record" });
  const notice = await screen.findByText(/Decisions from the phone have stopped arriving/);
  expect(notice.closest("[role=status]")?.textContent).toContain(
    "The cloud sent a photo that neither this computer nor the phone put there",
  );
});

test("says that decisions made here wait, why, and what frees them", async () => {
  show({
    connected: true,
    consented: true,
    sends_held: { folder: "/home/ada/.local/share/vorlen", reason: "No space left on device" },
  });
  const notice = await screen.findByText(/Decisions made here are waiting to go to the phone/);
  const text = notice.closest("[role=status]")?.textContent ?? "";
  expect(text).toContain("“/home/ada/.local/share/vorlen” (No space left on device)");
  expect(text).toContain("Free some space on that disk or let Vorlen write there");
});

test("follows the card decisions that arrive while the page is open", async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  try {
    let waiting: WaitingCardDto[] = [];
    const native = show({ connected: true }, () => waiting);
    await screen.findByText("Connected. Decisions made on the phone arrive here.");
    await vi.waitFor(() => expect(native.callsOf("card_decisions_waiting")).toHaveLength(1));
    expect(screen.queryByText("EOS_DIGITAL")).toBeNull();
    // Decided on the phone, and pulled here, after the page first read them.
    waiting = [eosCard];
    await act(() => vi.advanceTimersByTimeAsync(5000));
    await screen.findByText("EOS_DIGITAL");
  } finally {
    vi.useRealTimers();
  }
});

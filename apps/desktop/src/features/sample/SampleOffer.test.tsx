import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, test } from "vitest";
import { type GuidesSnapshot, queryClient, type SampleStatus } from "@/ipc";
import { emit, fakeNative, nativeError } from "@/testing/native";
import { SampleOffer } from "./SampleOffer";
import { useSampleEvents } from "./sample";

const IDLE: SampleStatus = {
  phase: "idle",
  failure: null,
  downloaded_bytes: "0",
  total_bytes: "4000000",
  photo_count: 76,
  automatic: false,
  supported: true,
  shoot_uid: null,
  shared: false,
  image_ids: [],
};

const guides = (firstRunSample = "pending") =>
  ({
    state: { firstRunSample, guides: {}, beacons: {}, tipsEnabled: true },
    loadError: false,
    saveError: false,
    previousVersion: "2.0.0",
  }) as unknown as GuidesSnapshot;

function Screen() {
  useSampleEvents();
  return <SampleOffer />;
}

const show = () =>
  render(
    <QueryClientProvider client={queryClient}>
      <Screen />
    </QueryClientProvider>,
  );

beforeEach(() => queryClient.clear());

test("the sample is offered, shows its download and is noted once it is in", async () => {
  const native = fakeNative({
    sample_status: () => IDLE,
    sample_offer: () => true,
    guides_state_get: () => guides(),
    guides_state_update: () => guides("imported"),
    sample_start: () => ({ ...IDLE, phase: "downloading" }),
    sample_cancel: () => ({ ...IDLE, phase: "cancelled" }),
  });
  show();
  await userEvent.click(await screen.findByRole("button", { name: "Add sample photos" }));
  await emit("sample-status", { ...IDLE, phase: "downloading", downloaded_bytes: "1000000" });
  await screen.findByText("1.0 MB of 4.0 MB");
  await emit("sample-status", { ...IDLE, phase: "ready" });
  expect(native.callsOf("guides_state_update")).toEqual([
    { update: { kind: "first_run_sample", state: "imported" } },
  ]);
  expect(screen.queryByRole("button", { name: "Add sample photos" })).toBeNull();
});

test("a run that stops before its start is answered shows why it stopped", async () => {
  let answer = (_: SampleStatus) => {};
  fakeNative({
    sample_status: () => IDLE,
    sample_offer: () => true,
    guides_state_get: () => guides(),
    sample_start: () =>
      new Promise<SampleStatus>((resolve) => {
        answer = resolve;
      }),
  });
  show();
  await userEvent.click(await screen.findByRole("button", { name: "Add sample photos" }));
  await emit("sample-status", { ...IDLE, phase: "offline" });
  answer({ ...IDLE, phase: "downloading" });
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(
    screen.getByText("This computer is offline. Connect to the internet and try again."),
  ).toBeTruthy();
});

test("a failed run says why and can be tried again", async () => {
  fakeNative({
    sample_status: () => ({ ...IDLE, phase: "failed", failure: "verify" }),
    sample_offer: () => false,
    guides_state_get: () => guides("failed"),
  });
  show();
  await screen.findByText("The download was damaged, so nothing was kept. Try again.");
  await screen.findByRole("button", { name: "Try again" });
});

test("a build without the sample shows nothing of it", async () => {
  const native = fakeNative({
    sample_status: () => Promise.reject(nativeError("unavailable")),
    sample_offer: () => false,
    guides_state_get: () => guides(),
  });
  const { container } = show();
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(container.textContent).toBe("");
  expect(native.callsOf("sample_status")).toHaveLength(1);
});

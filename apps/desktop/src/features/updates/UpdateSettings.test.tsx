import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { test } from "vitest";
import type { ChannelStatus, UpdateStatus } from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import { Toaster } from "@/ui";
import { tellOfChannelMove } from "./UpdateSettings";

test("an update that did not start is told at start-up", async () => {
  fakeNative({
    update_status: () => ({ configured: false, busy: false, undone: true }),
  });
  render(<Toaster />);
  await tellOfChannelMove();
  await screen.findByText(
    "The update could not start on this computer, so Vorlen went back to this version.",
  );
});

test("staying on beta says so when it fails, since the question is not asked again", async () => {
  fakeNative({
    update_status: () => ({ configured: true }) as UpdateStatus,
    update_channel_prompt: () => ({ prompt: true }) as ChannelStatus,
    update_channel_set: () => Promise.reject(nativeError("io", "the channel was not saved")),
  });
  render(<Toaster />);
  await tellOfChannelMove();
  await userEvent.click(await screen.findByRole("button", { name: "Stay on beta" }));
  await screen.findByText("Vorlen could not stay on beta. Choose the channel in the settings.");
});

import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { invoke } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { drawFirstScreen, FIRST_FRAME_PATIENCE_MS } from "./firstScreen";

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame"] });
});
afterEach(() => {
  vi.useRealTimers();
});

// A first screen that waits up to a second for photos that are shown when `shown` is called.
function waitingForPhotos(draw: () => void = vi.fn()) {
  let shown = () => {};
  const photos = new Promise<void>((resolve) => {
    shown = resolve;
  });
  return { draw, drawn: drawFirstScreen(draw, photos, 1000), shown };
}

test("the first screen is drawn once its photos are shown, and not before", async () => {
  const { draw, drawn, shown } = waitingForPhotos();
  await vi.advanceTimersByTimeAsync(999);
  expect(draw).not.toHaveBeenCalled();
  shown();
  await drawn;
  expect(draw).toHaveBeenCalledTimes(1);
});

test("photos that take longer than the patience are not waited for, nor drawn for again", async () => {
  const { draw, drawn, shown } = waitingForPhotos();
  await vi.advanceTimersByTimeAsync(1000);
  await drawn;
  expect(draw).toHaveBeenCalledTimes(1);
  shown();
  await vi.runAllTimersAsync();
  expect(draw).toHaveBeenCalledTimes(1);
});

test("without photos to wait for, the first screen is drawn at once", async () => {
  const draw = vi.fn();
  await drawFirstScreen(draw, undefined);
  expect(draw).toHaveBeenCalledTimes(1);
});

// A screen whose parts ask for the account and then the library's state as they appear.
function askingScreen() {
  const sent: string[] = [];
  fakeNative({
    account_snapshot: () => {
      sent.push("account");
      return {} as never;
    },
    library_status: () => {
      sent.push("status");
      return {} as never;
    },
  });
  const draw = () => {
    void invoke("account_snapshot");
    void invoke("library_status");
  };
  return { sent, draw };
}

test("what the first screen asks for as it is drawn is sent once its frame is painted, in order", async () => {
  const { sent, draw } = askingScreen();
  const { drawn, shown } = waitingForPhotos(draw);
  shown();
  await drawn;
  await vi.advanceTimersByTimeAsync(0);
  expect(sent).toEqual([]);
  // Fake frames come every 16 ms.
  await vi.advanceTimersByTimeAsync(20);
  expect(sent).toEqual(["account", "status"]);
  // Once it is painted, nothing waits.
  void invoke("account_snapshot");
  await vi.advanceTimersByTimeAsync(0);
  expect(sent).toEqual(["account", "status", "account"]);
});

test("a frame that never comes holds the first screen's asks no longer than its patience", async () => {
  vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
  const { sent, draw } = askingScreen();
  await drawFirstScreen(draw, undefined);
  await vi.advanceTimersByTimeAsync(FIRST_FRAME_PATIENCE_MS - 1);
  expect(sent).toEqual([]);
  await vi.advanceTimersByTimeAsync(1);
  expect(sent).toEqual(["account", "status"]);
});

test("a screen drawn while its photos are still read holds nothing back, since that read asks too", async () => {
  const { sent, draw } = askingScreen();
  const { drawn } = waitingForPhotos(draw);
  await vi.advanceTimersByTimeAsync(1000);
  await drawn;
  await vi.advanceTimersByTimeAsync(0);
  expect(sent).toEqual(["account", "status"]);
});

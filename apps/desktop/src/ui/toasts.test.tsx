import { act, fireEvent, render, screen } from "@testing-library/react";
import { type RefObject, useLayoutEffect, useState } from "react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { Store } from "@/lib/store";
import { Dialog } from "./Dialog";
import { LONG_WORK_MS, Toaster, toast, toastFollowing, toastWhileLong } from "./toasts";

// Each toast stands 40 pixels tall.
vi.mock("@/lib/useSize", () => ({
  useSize(ref: RefObject<HTMLElement | null>) {
    const [height, setHeight] = useState(0);
    useLayoutEffect(() => setHeight((ref.current?.childElementCount ?? 0) * 40));
    return { width: 0, height };
  },
}));

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function settleable() {
  let settle: (ok: boolean) => void = () => {};
  const work = new Promise<string>((resolve, reject) => {
    settle = (ok) => (ok ? resolve("done") : reject(new Error("refused")));
  });
  return { work, settle };
}

const removing = { key: "history", text: "Removing 60,000 photos…" };

test("long work says that it is under way until its outcome takes the notice's place", async () => {
  render(<Toaster />);
  const { work, settle } = settleable();
  const done = toastWhileLong(work, removing);
  await act(() => vi.advanceTimersByTimeAsync(LONG_WORK_MS - 1));
  expect(screen.queryByText(removing.text)).toBeNull();
  await act(() => vi.advanceTimersByTimeAsync(1));
  expect(screen.getByText(removing.text)).toBeTruthy();
  // It stays for as long as the work takes.
  await act(() => vi.advanceTimersByTimeAsync(30_000));
  expect(screen.getByText(removing.text)).toBeTruthy();

  settle(true);
  expect(await done).toBe("done");
  act(() => toast({ key: "history", text: "60,000 photos removed" }));
  expect(screen.queryByText(removing.text)).toBeNull();
});

test("quick work shows nothing, and failed work takes its notice away", async () => {
  render(<Toaster />);
  const quick = settleable();
  const quickly = toastWhileLong(quick.work, removing);
  quick.settle(true);
  await quickly;
  await act(() => vi.advanceTimersByTimeAsync(2 * LONG_WORK_MS));
  expect(screen.queryByText(removing.text)).toBeNull();

  const slow = settleable();
  const failing = toastWhileLong(slow.work, removing);
  await act(() => vi.advanceTimersByTimeAsync(LONG_WORK_MS));
  expect(screen.getByText(removing.text)).toBeTruthy();
  slow.settle(false);
  await expect(failing).rejects.toThrow("refused");
  await act(() => vi.advanceTimersByTimeAsync(0));
  expect(screen.queryByText(removing.text)).toBeNull();
});

test("an open dialog makes room for each toast that comes, and stays where it is as they go", async () => {
  const sheet = (
    <Dialog title="Hand off" footer={<button type="button">Start</button>} onClose={() => {}} />
  );
  const scrim = () => document.querySelector<HTMLElement>(".dialog-scrim");
  const room = () =>
    scrim()?.hasAttribute("data-toasts")
      ? scrim()?.style.getPropertyValue("--toasts-height")
      : "none";
  const { rerender } = render(
    <>
      <Toaster />
      {sheet}
    </>,
  );
  expect(room()).toBe("none");

  act(() => toast({ text: "The hand-off has finished" }));
  expect(room()).toBe("40px");
  act(() => toast({ text: "5 photos added" }));
  expect(room()).toBe("80px");
  await act(() => vi.advanceTimersByTimeAsync(4000));
  expect(screen.queryByText("5 photos added")).toBeNull();
  expect(room()).toBe("80px");

  // A dialog opened once they have gone has the whole window.
  rerender(<Toaster />);
  rerender(
    <>
      <Toaster />
      {sheet}
    </>,
  );
  expect(room()).toBe("none");
});

test("a dialog that the room cuts short takes it back, once the toasts have all gone", async () => {
  // The dialog's body holds more than it shows.
  vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockImplementation(function (
    this: HTMLElement,
  ) {
    return this.classList.contains("dialog-body") ? 900 : 0;
  });
  render(
    <>
      <Toaster />
      <Dialog title="Hand off" footer={<button type="button">Start</button>} onClose={() => {}} />
    </>,
  );
  const scrim = () => document.querySelector<HTMLElement>(".dialog-scrim");

  act(() => toast({ text: "The hand-off has finished" }));
  await act(() => vi.advanceTimersByTimeAsync(2000));
  act(() => toast({ text: "5 photos added" }));
  expect(scrim()?.style.getPropertyValue("--toasts-height")).toBe("80px");
  // While one is left, the dialog stays where it is.
  await act(() => vi.advanceTimersByTimeAsync(2000));
  expect(screen.queryByText("The hand-off has finished")).toBeNull();
  expect(scrim()?.style.getPropertyValue("--toasts-height")).toBe("80px");

  await act(() => vi.advanceTimersByTimeAsync(2000));
  expect(screen.queryByText("5 photos added")).toBeNull();
  expect(scrim()?.hasAttribute("data-toasts")).toBe(false);
  vi.restoreAllMocks();
});

test("a notice about a state follows it while shown, goes with it, and stays gone once dismissed", () => {
  render(<Toaster />);
  const drive = new Store<string | undefined>("does not answer");
  const follow = () =>
    toastFollowing("drive", drive, () => {
      const state = drive.get();
      return state ? { text: `The drive ${state}` } : undefined;
    });
  act(follow);
  screen.getByText("The drive does not answer");
  act(() => drive.set("answers"));
  expect(screen.queryByText("The drive does not answer")).toBeNull();
  screen.getByText("The drive answers");
  act(() => drive.set(undefined));
  expect(screen.queryByRole("listitem")).toBeNull();

  // Once the photographer has put it away, a change of the state does not bring it back.
  act(() => drive.set("does not answer"));
  act(follow);
  fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
  act(() => drive.set("answers"));
  expect(screen.queryByRole("listitem")).toBeNull();
});

import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, onTestFinished, test, vi } from "vitest";
import { emit, fakeNative } from "@/testing/native";
import { QuitPrompt } from "./QuitPrompt";
import { guardQuit, guardQuitWhile } from "./unsavedWork";

async function askToQuit({ writable }: { writable: boolean }) {
  const disk = { writable, unsaved: 3 };
  const native = fakeNative({ quit_reply: () => true });
  const flush = async () => {
    if (disk.writable) disk.unsaved = 0;
  };
  onTestFinished(guardQuit({ count: () => disk.unsaved, flush }));
  render(<QuitPrompt />);
  await emit("quit-requested", { request: 7, native: false });
  const replies = () => native.callsOf("quit_reply").map((c) => `${c.request} ${c.decision}`);
  return { disk, replies };
}

test("quits without a question once the decisions are written", async () => {
  const { replies } = await askToQuit({ writable: true });
  expect(replies()).toEqual(["7 quit"]);
});

test.each([
  ["Keep Vorlen open", "7 keep_open", 3],
  ["Quit anyway", "7 quit", 3],
  ["Save and quit", "7 quit", 0],
])("asks about unsaved decisions: %s", async (button, reply, unsaved) => {
  const { disk, replies } = await askToQuit({ writable: false });
  screen.getByText("3 decisions are not saved yet");
  disk.writable = true;
  await userEvent.click(screen.getByRole("button", { name: button }));
  expect(replies()).toEqual(["7 prompt", reply]);
  expect(disk.unsaved).toBe(unsaved);
});

test("steps aside when the native dialog takes over", async () => {
  const { replies } = await askToQuit({ writable: false });
  await emit("quit-requested", { request: 8, native: true });
  expect(screen.queryByRole("dialog")).toBeNull();
  expect(replies()).toEqual(["7 prompt"]);
});

test.each([
  ["Keep Vorlen open", "7 keep_open"],
  ["Quit anyway", "7 quit"],
])("asks before cutting short work under way: %s", async (button, reply) => {
  const underWay = { title: "Photos are still going to the Trash", description: "100 of 600." };
  onTestFinished(guardQuitWhile(() => underWay));
  const { replies } = await askToQuit({ writable: true });
  await screen.findByText(underWay.title);
  await userEvent.click(screen.getByRole("button", { name: button }));
  expect(replies()).toEqual(["7 prompt", reply]);
});

test("a request made while the page loaded is answered once it listens", async () => {
  const native = fakeNative({
    quit_reply: () => true,
    // The native side sends what it held as soon as the page says that it listens.
    page_listens: ({ listener, listening }) => {
      if (listener === "quit" && listening) {
        setTimeout(() => emit("quit-requested", { request: 3, native: false }));
      }
      return null;
    },
  });
  onTestFinished(guardQuit({ count: () => 0, flush: async () => {} }));
  render(<QuitPrompt />);
  await vi.waitFor(() =>
    expect(native.callsOf("quit_reply")).toEqual([{ request: 3, decision: "quit" }]),
  );
});

import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { afterEach, expect, test } from "vitest";
import { type ContentMessage, type MessageView, queryClient } from "@/ipc";
import { emit, fakeNative } from "@/testing/native";
import { Notices, WhatsNew } from "./Messages";

afterEach(() => queryClient.clear());

function message(id: string, kind: ContentMessage["kind"], extra: Partial<ContentMessage> = {}) {
  const targeting = { minVersion: null, maxVersion: null, platforms: null, channels: null };
  return {
    id,
    kind,
    title: `Title ${id}`,
    body: `Body ${id}`,
    image: null,
    actions: [],
    targeting,
    startsAt: null,
    endsAt: null,
    priority: 0,
    ...extra,
  } satisfies ContentMessage;
}

function view(value: ContentMessage, seen = false, dismissed = false): MessageView {
  return { message: value, imagePath: null, seen, dismissed };
}

function show(children: ReactNode) {
  render(<QueryClientProvider client={queryClient}>{children}</QueryClientProvider>);
}

test("shows each new item once, and only those that it could claim", async () => {
  const claimable = new Set(["w1"]);
  const native = fakeNative({
    content_snapshot: () => ({
      messages: [view(message("w1", "whats_new")), view(message("w2", "whats_new"))],
      refreshAfterMs: 60000,
    }),
    content_interact: ({ id, interaction }) => interaction !== "claim" || claimable.delete(id),
  });
  show(<WhatsNew />);
  await screen.findByText("Title w1");
  expect(screen.queryByText("Title w2")).toBeNull();
  const interactions = () =>
    native.callsOf("content_interact").map((c) => `${c.id} ${c.interaction}`);
  expect(interactions()).toEqual(["w1 claim", "w2 claim", "w1 shown"]);

  await userEvent.click(screen.getByRole("button", { name: "Done" }));
  await emit("content-changed", null);
  expect(screen.queryByRole("dialog")).toBeNull();
});

test("a notice stays above the grid until it is dismissed", async () => {
  let dismissed = false;
  const notice = message("n1", "notice", {
    actions: [
      { type: "url", label: "Read more", url: "https://vorlen.test/n1" },
      { type: "app", label: "Take the tour", action: "start_tour" },
    ],
  });
  const native = fakeNative({
    content_snapshot: () => ({ messages: [view(notice, false, dismissed)], refreshAfterMs: 60000 }),
    content_interact: ({ interaction }) => {
      dismissed ||= interaction === "dismissed";
      return true;
    },
    content_action: () => null,
  });
  show(<Notices />);
  await screen.findByText("Title n1");
  // A tour that the window does not have is not offered.
  expect(screen.queryByRole("button", { name: "Take the tour" })).toBeNull();
  await userEvent.click(screen.getByRole("button", { name: "Read more" }));
  expect(native.callsOf("content_action")).toEqual([{ id: "n1", index: 0 }]);

  await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
  await emit("content-changed", null);
  await waitFor(() => expect(screen.queryByText("Title n1")).toBeNull());
});

import { render, renderHook, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { isOffered, runAction } from "@/actions";
import type { BurstDto } from "@/ipc";
import { Toaster } from "@/ui";
import { BURSTS_IN_SHOOTS, NOT_IN_A_BURST, useBurstlessKeys } from "./BurstBar";

test.each([
  [true, NOT_IN_A_BURST],
  [false, BURSTS_IN_SHOOTS],
])("a burst's key on a photo without one says why, in a shoot: %s", async (inShoot, words) => {
  render(<Toaster />);
  renderHook(() => useBurstlessKeys(undefined, inShoot));
  runAction("burst.keep", "shortcut");
  expect(await screen.findByText(words)).toBeTruthy();
});

test("a photo in a burst leaves its keys to the burst's bar", () => {
  renderHook(() => useBurstlessKeys({ id: "b1" } as BurstDto, true));
  expect(isOffered("burst.keep")).toBe(false);
});

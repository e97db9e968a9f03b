import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test, vi } from "vitest";
import { useActions } from "@/actions";
import { PassSummary } from "./PassSummary";

const summary = { decided: 4, picks: 3, maybes: 1, rejects: 1, no_longer_in_shoot: 0, passes: 1 };

function Shoot({ handOff }: { handOff: (() => void) | false }) {
  useActions({ "header.handoff": handOff });
  return (
    <PassSummary
      summary={summary}
      scope="all"
      photoCount={5}
      onNarrow={() => {}}
      onClose={() => {}}
    />
  );
}

test("offers the hand-off only once the shoot can be handed off, and then opens it", async () => {
  const handOff = vi.fn();
  const { rerender } = render(<Shoot handOff={false} />);
  const button = screen.getByRole("button", { name: "Hand off…" });
  expect(button).toHaveProperty("disabled", true);

  rerender(<Shoot handOff={handOff} />);
  expect(button).toHaveProperty("disabled", false);
  await userEvent.click(button);
  expect(handOff).toHaveBeenCalledOnce();
});

test("a pass over the keepers is not numbered among the passes through the whole shoot", () => {
  const props = { photoCount: 5, onNarrow: () => {}, onClose: () => {} };
  const twice = { ...summary, passes: 2 };
  const { rerender } = render(<PassSummary summary={twice} scope="all" {...props} />);
  expect(screen.getByRole("dialog", { name: "Pass 2 finished" })).toBeTruthy();
  rerender(<PassSummary summary={twice} scope="picks_and_maybes" {...props} />);
  expect(screen.getByRole("dialog", { name: "Pass over picks and maybes finished" })).toBeTruthy();
});

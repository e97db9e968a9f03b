import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import type { PassProgressDto } from "@/ipc";
import { useStore } from "@/lib/store";
import { fakeNative } from "@/testing/native";
import { Toaster } from "@/ui";
import { PassProgress } from "./PassProgress";
import { pass } from "./pass";

// Five photos: one shown and left undecided, one decided in the grid and never shown, one shown
// and decided, two neither.
const progress: PassProgressDto = {
  pass_id: "p1",
  shoot_id: "s1",
  eligible: 5,
  visited: 2,
  decided: 2,
  picks: 2,
  rejects: 0,
  maybes: 0,
  new_photos: 0,
  no_longer_in_shoot: 0,
  snapshot_total: 5,
  completed: false,
  passes_before: 0,
  scope: "all",
  remaining: 2,
};

function Header() {
  const shown = useStore(pass);
  return (
    <>
      {shown && <PassProgress progress={shown} />}
      <Toaster />
    </>
  );
}

function seen() {
  const [, count, total] =
    /^(\d+) of (\d+) seen$/.exec(screen.getByText(/ seen$/).textContent ?? "") ?? [];
  return { count: Number(count), total: Number(total) };
}

test.each([
  ["as the progress last counted them", progress],
  ["after a decision elsewhere that the refused finish counted", { ...progress, remaining: 1 }],
])(
  "the header and a refused finish count the same photos as not seen, %s",
  async (_, recounted) => {
    fakeNative({
      cull_pass_finish: () => ({
        kind: "incomplete",
        remaining: recounted.remaining,
        first_unvisited: "4",
      }),
      cull_pass_refresh: () => recounted,
    });
    pass.set(progress);
    render(<Header />);
    expect(seen()).toEqual({ count: 3, total: 5 });
    expect(screen.getByRole("button", { name: "Finish" }).className).not.toMatch(/primary/);

    await userEvent.click(screen.getByRole("button", { name: "Finish" }));
    const left = await screen.findByText(/not seen yet$/);
    expect(seen().total - seen().count).toBe(Number.parseInt(left.textContent ?? "", 10));
  },
);

test("Finish stands out once nothing is left unseen, but not on a pass without photos", () => {
  fakeNative({});
  pass.set({ ...progress, visited: 3, remaining: 0 });
  const { unmount } = render(<Header />);
  expect(seen()).toEqual({ count: 5, total: 5 });
  expect(screen.getByRole("button", { name: "Finish" }).className).toMatch(/primary/);
  unmount();

  pass.set({ ...progress, eligible: 0, remaining: 0 });
  render(<Header />);
  expect(screen.getByRole("button", { name: "Finish" }).className).not.toMatch(/primary/);
});

import { act, fireEvent, render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { SidebarWork } from "./SidebarWork";

/** Lays an element out from `top` to `bottom`, as jsdom does not. */
function place(element: Element, top: number, bottom: number) {
  element.getBoundingClientRect = () => ({ top, bottom }) as DOMRect;
}

function cards(count: number) {
  return (
    <ul className="jobs">
      {Array.from({ length: count }, (_, at) => (
        <li key={at} className="job">{`Card ${at + 1}`}</li>
      ))}
    </ul>
  );
}

/** Three cards of 60 pixels in a list that shows 100; `scrolled` pixels down. */
function layOut(scrolled: number) {
  place(document.querySelector(".sidebar-work") as Element, 0, 100);
  for (const [at, card] of [...document.querySelectorAll(".job")].entries())
    place(card, at * 60 - scrolled, at * 60 + 60 - scrolled);
}

test("cards out of sight below the sidebar's foot are said to be there until they are seen", () => {
  const { rerender } = render(<SidebarWork>{cards(1)}</SidebarWork>);
  expect(screen.queryByRole("button", { name: /below/ })).toBeNull();

  rerender(<SidebarWork>{cards(3)}</SidebarWork>);
  act(() => {
    layOut(0);
    fireEvent.scroll(document.querySelector(".sidebar-work") as Element);
  });
  expect(screen.getByRole("button", { name: "2 more cards below" })).toBeTruthy();

  act(() => {
    layOut(60);
    fireEvent.scroll(document.querySelector(".sidebar-work") as Element);
  });
  expect(screen.getByRole("button", { name: "1 more card below" })).toBeTruthy();

  act(() => {
    layOut(80);
    fireEvent.scroll(document.querySelector(".sidebar-work") as Element);
  });
  expect(screen.queryByRole("button", { name: /below/ })).toBeNull();
});

import { fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef } from "react";
import { afterEach, beforeEach, expect, test } from "vitest";
import { type ActionName, listenForShortcuts, singleKeyShortcuts, useActions } from ".";

let ran: string[] = [];
const offer = (...names: ActionName[]) =>
  Object.fromEntries(names.map((name) => [name, () => ran.push(name)]));

function Screen({ dialog = false }) {
  const sidebar = useRef(null);
  useActions(offer("loupe.zoomIn"), { layer: "overlay" });
  useActions(offer("sidebar.next"), { within: sidebar });
  useActions(offer("cull.pick", "nav.down", "app.undo", "app.redo", "app.shortcuts"));
  useActions(offer("grid.tilesLarger", "sidebar.import"));
  return (
    <>
      <nav ref={sidebar} tabIndex={-1} />
      <button type="button" onKeyDown={(event) => event.preventDefault()} />
      <input />
      {dialog && <div role="dialog" />}
    </>
  );
}

function press(...presses: KeyboardEventInit[]) {
  ran = [];
  for (const init of presses) fireEvent.keyDown(document.activeElement ?? document.body, init);
  return ran;
}

beforeEach(listenForShortcuts);
afterEach(() => singleKeyShortcuts.set(true));

test.each<[KeyboardEventInit, string[]]>([
  [{ key: "P" }, ["cull.pick"]],
  [{ key: "з", code: "KeyP" }, ["cull.pick"]],
  [{ key: "p", ctrlKey: true }, []],
  [{ key: "p", repeat: true }, []],
  [{ key: "ArrowDown", repeat: true }, ["nav.down"]],
  [{ key: "Z", ctrlKey: true, shiftKey: true }, ["app.redo"]],
  [{ key: "?", shiftKey: true }, ["app.shortcuts"]],
  [{ key: "+", shiftKey: true }, ["loupe.zoomIn"]],
])("%j runs %j", (init, expected) => {
  render(<Screen />);
  expect(press(init)).toEqual(expected);
});

test("the focus decides who hears a key", () => {
  const { rerender } = render(<Screen />);
  screen.getByRole("navigation").focus();
  expect(press({ key: "ArrowDown" })).toEqual(["sidebar.next"]);

  screen.getByRole("textbox").focus();
  const typed = [{ key: "p" }, { key: "z", ctrlKey: true }, { key: "i", ctrlKey: true }];
  expect(press(...typed)).toEqual(["sidebar.import"]);

  screen.getByRole("textbox").blur();
  rerender(<Screen dialog />);
  expect(press(...typed)).toEqual([]);
});

test("a control keeps the arrows when it was tabbed to, but not when it was clicked", async () => {
  render(<Screen />);
  await userEvent.tab();
  expect(press({ key: "ArrowDown" })).toEqual([]);
  await userEvent.click(screen.getByRole("button"));
  expect(press({ key: "ArrowDown" })).toEqual(["nav.down"]);
});

test("with single-key shortcuts off, letters need Alt and arrows do not", () => {
  singleKeyShortcuts.set(false);
  render(<Screen />);
  expect(press({ key: "p" }, { key: "ArrowDown" })).toEqual(["nav.down"]);
  expect(press({ key: "p", altKey: true })).toEqual(["cull.pick"]);
});

import { render } from "@testing-library/react";
import { expect, test } from "vitest";
import { ACTIONS, type ActionName, useActions } from "@/actions";
import type { ShootDto } from "@/ipc";
import { commandEntries, type Entry, inOrder, shootEntries } from "./entries";

const shoot = (id: string, name: string) => ({ id, name, photo_count: "5" }) as ShootDto;

// The shoot list puts the latest first: shoots made by one import stand in reverse.
const latestFirst = [
  "Harbour",
  "BURST_0005",
  "BURST_0004",
  "BURST_0003",
  "BURST_0002",
  "BURST_0001",
].map((name, at) => shoot(String(10 - at), name));

test.each([
  ["burst", ["BURST_0001", "BURST_0002", "BURST_0003", "BURST_0004", "BURST_0005"]],
  ["", ["Harbour", "BURST_0005", "BURST_0004", "BURST_0003", "BURST_0002"]],
  // The first five by name, not the latest five put in order.
  ["ur", ["BURST_0001", "BURST_0002", "BURST_0003", "BURST_0004", "BURST_0005"]],
])("typing %j lists %j", (text, names) => {
  expect(shootEntries(latestFirst, text).map((entry) => entry.label)).toEqual(names);
});

test("the command menu has every action that the shortcut sheet sends there", () => {
  const sentToMenu = (Object.keys(ACTIONS) as ActionName[]).filter(
    (name) => ACTIONS[name].inMenu && !ACTIONS[name].keys.length,
  );
  expect(sentToMenu).toEqual(
    expect.arrayContaining(["library.switch", "import.resume", "import.eject", "folder.locate"]),
  );
  const Offering = () => {
    useActions(Object.fromEntries(sentToMenu.map((name) => [name, () => {}])));
    return null;
  };
  render(<Offering />);
  const listed = commandEntries("").map((entry) => entry.id);
  expect(sentToMenu.filter((name) => !listed.includes(name))).toEqual([]);
  // Typed as the user knows them.
  expect(commandEntries("eject").map((entry) => entry.label)).toEqual(["Eject card"]);
  expect(commandEntries("library").map((entry) => entry.label)).toEqual(["Open another library…"]);
});

test.each([
  ["eject card", ["Commands", "Photos"]],
  ["Open another library", ["Commands", "Photos"]],
  ["eject", ["Photos", "Commands"]],
])("typing %j puts the groups in the order %j", (text, order) => {
  const entry = (label: string) => ({ id: label, label, run() {} }) as Entry;
  const groups = {
    Photos: [entry(`Search for “${text}”`)],
    Commands: [entry("Resume import"), entry("Eject card"), entry("Open another library…")],
  };
  const shown = inOrder(groups, text);
  expect(Object.keys(shown)).toEqual(order);
  const first = Object.values(shown)[0]?.[0]?.label ?? "";
  expect(first.toLowerCase()).toContain(text.toLowerCase());
});

import { render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { runAction } from "@/actions";
import { ALL_PHOTOS, navigation } from "@/features/library/navigation";
import type { ShootDto } from "@/ipc";
import { sidebarRows, sidebarState } from "./rows";
import { SidebarTree } from "./SidebarTree";

test("in filtered shoots the first key points at the first shoot that matches, not at the heading", () => {
  navigation.begin(ALL_PHOTOS);
  const shoots = ["Fjord", "Harbour"].map((name) => ({ id: name, name }) as ShootDto);
  const state = { ...sidebarState.get(), shoots: true };
  const rows = sidebarRows({ state, filter: "harb", photoCount: "2", shoots, folders: [] });
  render(<SidebarTree rows={rows} />);
  screen.getByRole("tree").focus();
  runAction("sidebar.open", "shortcut");
  expect(navigation.get().here).toEqual({ kind: "shoot", shootId: "Harbour" });
});

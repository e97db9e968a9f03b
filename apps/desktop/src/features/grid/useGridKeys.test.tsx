import { render } from "@testing-library/react";
import { expect, test } from "vitest";
import { runAction } from "@/actions";
import { ALL_PHOTOS, navigation } from "@/features/library/navigation";
import type { GridLayout } from "./GridLayout";
import { useGridKeys } from "./useGridKeys";
import type { Viewport } from "./useViewport";

function Keys() {
  useGridKeys({} as GridLayout, {} as Viewport);
  return null;
}

test("Escape leaves search results for the place that they were searched from, or all photos", () => {
  render(<Keys />);
  const shoot = { kind: "shoot", shootId: "s1" } as const;
  navigation.begin(shoot);
  navigation.go({ kind: "search", text: "camera:nikon" });
  runAction("app.escape", "shortcut");
  expect(navigation.get().here).toEqual(shoot);

  runAction("app.escape", "shortcut");
  expect(navigation.get().here).toEqual(shoot);

  navigation.begin({ kind: "search", text: "fjord" });
  runAction("app.escape", "shortcut");
  expect(navigation.get().here).toEqual(ALL_PHOTOS);
});

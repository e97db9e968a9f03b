import { render, screen } from "@testing-library/react";
import { createElement } from "react";
import { expect, test } from "vitest";
import type { Photo } from "@/features/photos/photo";
import { Toaster } from "@/ui";
import { type SourceKind, sourceKind, sourceOf, toggleSource } from "./source";

const photo = (source_file_type: string, pair_file_type?: string) =>
  ({
    source_id: "1",
    source_file_type,
    preview_path: "/preview/1/aa/thumb",
    ...(pair_file_type && {
      pair_file_type,
      pair_id: "2",
      pair_preview_path: "/preview/2/bb/thumb",
    }),
  }) as Photo;

test.each<[Photo, SourceKind, string]>([
  [photo("developed"), "raw", "/preview/1/aa/full"],
  [photo("raw"), "jpg", "/preview/1/aa/full"],
  [photo("raw"), "raw", "/preview/1/aa/full?source=raw"],
  [photo("developed", "raw"), "raw", "/preview/2/bb/full?source=raw"],
  [photo("raw", "developed"), "jpg", "/preview/2/bb/full"],
])("picks the file and rendering that exist (%#)", (given, wanted, path) => {
  expect(sourceOf(given, wanted).previewPath).toBe(path);
});

test("a RAW rendering has the preview inside the same file to stand in for it", () => {
  expect(sourceOf(photo("developed", "raw"), "raw").fallbackPath).toBe("/preview/2/bb/full");
  expect(sourceOf(photo("raw", "developed"), "jpg").fallbackPath).toBeUndefined();
});

test("R on a photo without a RAW file says so, and leaves the choice as it was", async () => {
  render(createElement(Toaster));
  sourceKind.set("jpg");
  toggleSource(photo("developed"));
  expect(await screen.findByText("No RAW for this photo")).toBeTruthy();
  expect(sourceKind.get()).toBe("jpg");
  toggleSource(photo("raw"));
  expect(sourceKind.get()).toBe("raw");
});

import { expect, test } from "vitest";
import type { Photo } from "@/features/photos/photo";
import { type SourceKind, sourceOf } from "./source";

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

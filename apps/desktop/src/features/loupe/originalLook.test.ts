import { renderHook } from "@testing-library/react";
import { expect, test } from "vitest";
import type { Photo } from "@/features/photos/photo";
import { fakeNative } from "@/testing/native";
import { useOriginalLooked } from "./originalLook";
import { sourceKind } from "./source";

const photo = (id: string, fields: Partial<Photo> = {}) =>
  ({
    id,
    source_id: id,
    source_file_type: "jpeg",
    preview_path: `/preview/${id}/0/u${id}/thumb`,
    pair_id: null,
    pair_file_type: null,
    pair_preview_path: null,
    missing: false,
    ...fields,
  }) as unknown as Photo;

test("the loupe looks once at the original of each photo that it shows, and of none that is missing", () => {
  const native = fakeNative({ preview_check_original: () => ({ changed: false }) });
  sourceKind.set("jpg");
  const { rerender } = renderHook((shown?: Photo) => useOriginalLooked(shown), {
    initialProps: photo("1"),
  });
  rerender(photo("1", { filename: "again" }));
  rerender(photo("2", { missing: true }));
  // Of a pair, the file whose rendering it shows.
  rerender(photo("3", { pair_id: "4", pair_file_type: "raw", pair_preview_path: "/p/4" }));
  sourceKind.set("raw");
  rerender(photo("3", { pair_id: "4", pair_file_type: "raw", pair_preview_path: "/p/4" }));
  expect(native.callsOf("preview_check_original")).toEqual([
    { request: { image_id: "1" } },
    { request: { image_id: "3" } },
    { request: { image_id: "4" } },
  ]);
});

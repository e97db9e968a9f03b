import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { beforeEach, expect, test } from "vitest";
import type { Photo } from "@/features/photos/photo";
import { type ImageDetailsDto, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { PhotoDetails } from "./PhotoDetails";

const photo = { id: "1", filename: "IMG_0001.JPG", rotation: 0 } as unknown as Photo;
// 10:05 on 14 Jun 2025 by the camera's clock, or by the file's.
const time = "1749895500";

beforeEach(() => queryClient.clear());

test.each([
  ["says when it was taken", { exif_capture_ts: time, exif_probed: true }, "14 Jun 2025, 10:05"],
  [
    "says that a file's time is no capture time",
    { exif_capture_ts: null, exif_probed: true },
    "No capture time; file written 14 Jun 2025, 10:05",
  ],
  [
    "is taken at its word until read",
    { exif_capture_ts: null, exif_probed: false },
    "14 Jun 2025, 10:05",
  ],
])("a photo %s", async (_, exif, shown) => {
  fakeNative({
    catalog_image_details: () => ({ id: "1", capture_ts: time, ...exif }) as ImageDetailsDto,
  });
  render(
    <QueryClientProvider client={queryClient}>
      <PhotoDetails photo={photo} />
    </QueryClientProvider>,
  );
  expect((await screen.findByText("Captured")).nextSibling?.textContent).toBe(shown);
});

test.each([
  [
    "whose original another program changed",
    { original_changed: true },
    "Changed in another program since it was imported. Its previews show the file as it is now",
  ],
  [
    "whose file could be read only in part",
    { partly_read: true },
    "Damaged: shown as far as it could be read. Part of the original’s picture data",
  ],
])("a photo %s says so", async (_, mark, words) => {
  fakeNative({ catalog_image_details: () => ({ id: "1", capture_ts: time }) as ImageDetailsDto });
  render(
    <QueryClientProvider client={queryClient}>
      <PhotoDetails photo={{ ...photo, ...mark }} />
    </QueryClientProvider>,
  );
  expect((await screen.findByRole("status")).textContent).toContain(words);
});

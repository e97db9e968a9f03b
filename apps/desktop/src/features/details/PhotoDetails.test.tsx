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

test("a photo whose original another program changed says so", async () => {
  fakeNative({ catalog_image_details: () => ({ id: "1", capture_ts: time }) as ImageDetailsDto });
  const changed = { ...photo, original_changed: true };
  render(
    <QueryClientProvider client={queryClient}>
      <PhotoDetails photo={changed} />
    </QueryClientProvider>,
  );
  expect((await screen.findByRole("status")).textContent).toContain(
    "Changed in another program since it was imported. Its previews show the file as it is now",
  );
});

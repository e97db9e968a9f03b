import { afterEach, expect, test, vi } from "vitest";
import { fakeNative } from "@/testing/native";
import { DriveNotAnswering, loadPyramid } from "./tiles";

const source = { imageId: "7", kind: "jpg", previewPath: "/preview/7/u7/full" } as const;

/** A fetch that ends only when it is aborted, as one of a drive that hangs. */
function fetchThatNeverAnswers() {
  vi.stubGlobal(
    "fetch",
    vi.fn(
      (_url: string, { signal }: RequestInit = {}) =>
        new Promise((_resolve, reject) =>
          signal?.addEventListener("abort", () => reject(new DOMException("", "AbortError"))),
        ),
    ),
  );
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

test("a descriptor whose original's drive does not answer says so, as does one that never comes", async () => {
  fakeNative({ tile_cancel: () => ({ cancelled: 1 }) });
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => ({ ok: false, status: 504 }) as Response),
  );
  await expect(loadPyramid(source, new AbortController().signal)).rejects.toBeInstanceOf(
    DriveNotAnswering,
  );

  vi.useFakeTimers();
  fetchThatNeverAnswers();
  const never = loadPyramid(source, new AbortController().signal);
  const told = expect(never).rejects.toBeInstanceOf(DriveNotAnswering);
  await vi.advanceTimersByTimeAsync(60_000);
  await told;
});

test("a descriptor that the user walked away from is no word about the drive", async () => {
  fakeNative({ tile_cancel: () => ({ cancelled: 1 }) });
  fetchThatNeverAnswers();
  const leaving = new AbortController();
  const loading = loadPyramid(source, leaving.signal);
  leaving.abort();
  await expect(loading).rejects.not.toBeInstanceOf(DriveNotAnswering);
});

// The window keeps a picture by its address, and tiles of a changed original's file as it was must
// not be taken for those of the file as it is.
test.each([
  ["/preview/7/u7/full", "vrn://localhost/tile/7/10/1/0?source=jpg"],
  ["/preview/7/2/u7/full", "vrn://localhost/tile/7/2/10/1/0?source=jpg"],
])("the tiles of %s are at %s", async (previewPath, tileUrl) => {
  fakeNative({ tile_cancel: () => ({ cancelled: 1 }) });
  const descriptor = '<Image TileSize="512"><Size Width="600" Height="400"/></Image>';
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => ({ ok: true, status: 200, text: async () => descriptor }) as Response),
  );
  const pyramid = await loadPyramid({ ...source, previewPath }, new AbortController().signal);
  expect(pyramid.getTileUrl(10, 1, 0)).toBe(tileUrl);
});

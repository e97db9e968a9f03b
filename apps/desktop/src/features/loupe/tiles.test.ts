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

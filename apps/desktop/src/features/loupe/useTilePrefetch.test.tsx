import { act, fireEvent, render, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { Photo } from "@/features/photos/photo";
import { fakeNative } from "@/testing/native";
import { Slides } from "./Slides";
import { sourceKind } from "./source";
import { useTilePrefetch } from "./useTilePrefetch";

const photos = [1, 2, 3, 4, 5].map(
  (n) =>
    ({
      id: `p${n}`,
      filename: `IMG_${n}.CR3`,
      source_id: String(n),
      source_file_type: "raw",
      preview_path: `/preview/${n}/u${n}/thumb`,
      rotation: 0,
    }) as Photo,
);

/** The loupe's stage: the photo at `at`, with its neighbours' tiles asked for ahead. */
function Stage({ at, loaded = photos.length }: { at: number; loaded?: number }) {
  const photoAt = (offset: number) => photos.slice(0, loaded)[at + offset];
  return <Slides photoAt={photoAt} onPainted={useTilePrefetch(photoAt)} />;
}

/** Descriptor fetches, by URL, answered only when a test says so. */
const answers = new Map<string, (ok: boolean) => void>();
const fetched = () => [...answers.keys()];
const aborted: string[] = [];

beforeEach(() => {
  answers.clear();
  aborted.length = 0;
  vi.stubGlobal(
    "fetch",
    vi.fn((url: string, { signal }: RequestInit = {}) => {
      signal?.addEventListener("abort", () => aborted.push(url));
      return new Promise((resolve) => answers.set(url, (ok) => resolve({ ok } as Response)));
    }),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
  sourceKind.set("jpg");
});

const dzi = (id: number, source: string) =>
  `vrn://localhost/dzi/${id}.dzi?source=${source}&prefetch=1`;
const paintShown = (container: HTMLElement) => {
  const sharp = container.querySelector('.slide[aria-hidden="false"] .thumb:last-child img');
  fireEvent.load(sharp as Element);
};

test("the neighbours' tiles are asked for ahead, next one first, once the photo on show is painted", async () => {
  fakeNative({});
  const { container } = render(<Stage at={1} />);
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(fetched()).toEqual([]);

  paintShown(container);
  await waitFor(() => expect(fetched()).toEqual([dzi(3, "jpg"), dzi(1, "jpg")]));
});

test("a neighbour that is read after the photo on show was painted is asked for then", async () => {
  fakeNative({});
  const { container, rerender } = render(<Stage at={0} loaded={1} />);
  paintShown(container);
  await new Promise((resolve) => setTimeout(resolve, 50));
  expect(fetched()).toEqual([]);

  rerender(<Stage at={0} loaded={2} />);
  await waitFor(() => expect(fetched()).toEqual([dzi(2, "jpg")]));
});

test("a step calls off what it leaves unbuilt behind, and leaving the loupe the rest", async () => {
  sourceKind.set("raw");
  const native = fakeNative({ tile_cancel: () => ({ cancelled: 1 }) });
  const cancelled = () => native.callsOf("tile_cancel").map(({ request }) => request.image_id);
  const { container, rerender, unmount } = render(<Stage at={1} />);
  paintShown(container);
  await waitFor(() => expect(fetched()).toEqual([dzi(3, "raw"), dzi(1, "raw")]));
  await act(async () => answers.get(dzi(1, "raw"))?.(true));

  // Photo 1 has been built when it is left behind; photo 3 is stepped to while it is building.
  rerender(<Stage at={2} />);
  paintShown(container);
  await waitFor(() =>
    expect(fetched()).toEqual([dzi(3, "raw"), dzi(1, "raw"), dzi(4, "raw"), dzi(2, "raw")]),
  );

  rerender(<Stage at={3} />);
  await waitFor(() => expect(cancelled()).toEqual(["2:raw"]));
  rerender(<Stage at={4} />);
  await waitFor(() => expect(cancelled()).toEqual(["2:raw", "3:raw"]));
  unmount();
  await waitFor(() => expect(cancelled()).toEqual(["2:raw", "3:raw", "4:raw"]));
  expect(aborted).toEqual([dzi(2, "raw"), dzi(3, "raw"), dzi(4, "raw")]);
});

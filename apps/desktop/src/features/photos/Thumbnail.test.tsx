import { act, fireEvent, render } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { fakeNative } from "@/testing/native";
import {
  DRIVE_RETRY_MS,
  LONG_WAIT_MS,
  NO_PREVIEW,
  NOT_ANSWERING,
  ORIGINAL_OUT_OF_REACH,
  Thumbnail,
} from "./Thumbnail";

const shownSources = (root: HTMLElement) =>
  [...root.querySelectorAll("img")].map((image) => image.getAttribute("src"));

test("a photo whose own file gives no preview is shown from the other file of its pair", async () => {
  // Not worth asking again: the preview could not be made.
  vi.stubGlobal("fetch", async () => new Response(null, { status: 422 }));
  const [onSettled, onFallback] = [vi.fn(), vi.fn()];
  const { container } = render(
    <Thumbnail
      path="/preview/1/a/thumb"
      fallback="/preview/2/b/thumb"
      rotation={0}
      onSettled={onSettled}
      onFallback={onFallback}
    />,
  );
  expect(shownSources(container)).toEqual(["vrn://localhost/preview/1/a/thumb"]);

  fireEvent.error(container.querySelector("img") as HTMLImageElement);
  await vi.waitFor(() =>
    expect(shownSources(container)).toEqual(["vrn://localhost/preview/2/b/thumb"]),
  );
  expect([onSettled, onFallback].some((heard) => heard.mock.calls.length > 0)).toBe(false);

  fireEvent.load(container.querySelector("img") as HTMLImageElement);
  await vi.waitFor(() => expect(onSettled).toHaveBeenCalledWith(true));
  expect(onFallback).toHaveBeenCalledOnce();
  expect(container.textContent).not.toContain(NO_PREVIEW);
});

test("without another file, a preview that cannot be made says so", async () => {
  vi.stubGlobal("fetch", async () => new Response(null, { status: 422 }));
  const onSettled = vi.fn();
  const { container } = render(
    <Thumbnail path="/preview/1/a/thumb" rotation={0} onSettled={onSettled} />,
  );

  fireEvent.error(container.querySelector("img") as HTMLImageElement);
  await vi.waitFor(() => expect(onSettled).toHaveBeenCalledWith(false));
  expect(container.querySelector("img")).toBeNull();
  expect(container.textContent).toContain(NO_PREVIEW);
});

test("a tile whose photo has no kept preview and an original out of reach says so in a few words", async () => {
  vi.stubGlobal(
    "fetch",
    async () =>
      new Response(null, { status: 404, headers: { "x-vorlen-error": "root_unavailable" } }),
  );
  const { container } = render(<Thumbnail path="/preview/1/a/thumb" rotation={0} />);

  fireEvent.error(container.querySelector("img") as HTMLImageElement);
  await vi.waitFor(() => expect(container.textContent).toBe(ORIGINAL_OUT_OF_REACH));
});

/** Answers as the native side does for a photo whose drive does not answer, until `answers`. */
function driveThatHangs() {
  const drive = { answers: false, asked: 0 };
  vi.stubGlobal("fetch", async () => {
    drive.asked += 1;
    if (drive.answers) return new Response("jpeg", { status: 200 });
    return new Response(null, {
      status: 504,
      headers: { "x-vorlen-error": "drive_not_answering" },
    });
  });
  return drive;
}

const passes = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

test("a picture whose drive does not answer says so, and is shown once the drive answers", async () => {
  vi.useFakeTimers();
  const drive = driveThatHangs();
  const onSettled = vi.fn();
  const { container } = render(
    <Thumbnail path="/preview/1/a/thumb" rotation={0} onSettled={onSettled} />,
  );
  fireEvent.error(container.querySelector("img") as HTMLImageElement);
  await passes(0);
  expect(container.textContent).toContain(NOT_ANSWERING);
  expect(onSettled).toHaveBeenLastCalledWith(false);

  // It asks again now and then, and the words stay meanwhile.
  await passes(DRIVE_RETRY_MS * 2);
  expect(drive.asked).toBe(3);
  expect(container.textContent).toContain(NOT_ANSWERING);
  expect(container.querySelector("img")).toBeNull();

  drive.answers = true;
  await passes(DRIVE_RETRY_MS);
  expect(shownSources(container)).toEqual(["vrn://localhost/preview/1/a/thumb"]);
  fireEvent.load(container.querySelector("img") as HTMLImageElement);
  await passes(0);
  expect(container.textContent).not.toContain(NOT_ANSWERING);
  expect(onSettled).toHaveBeenLastCalledWith(true);
});

test("a picture whose request the drive holds asks why after a while", async () => {
  vi.useFakeTimers();
  const drive = driveThatHangs();
  const { container, unmount } = render(<Thumbnail path="/preview/1/a/thumb" rotation={0} />);
  await passes(LONG_WAIT_MS - 1);
  expect(drive.asked).toBe(0);
  await passes(1);
  expect(container.textContent).toContain(NOT_ANSWERING);
  unmount();

  // A picture that loads in time never asks.
  const loading = driveThatHangs();
  const { container: other } = render(<Thumbnail path="/preview/2/b/thumb" rotation={0} />);
  fireEvent.load(other.querySelector("img") as HTMLImageElement);
  await passes(LONG_WAIT_MS * 2);
  expect(loading.asked).toBe(0);
});

test("pictures that leave the page before they came are called off in one call", async () => {
  const native = fakeNative({
    preview_cancel: ({ request }) => ({ cancelled: request.paths.length }),
  });
  const cancelled = () => native.callsOf("preview_cancel").map(({ request }) => request.paths);
  const thumb = (path: string, at = 0) => (
    <Thumbnail key={`${at}${path}`} path={path} rotation={0} />
  );
  const paths = [
    "/preview/1/a/thumb",
    "/preview/2/b/thumb",
    "/preview/3/c/full?source=raw",
  ] as const;
  const { container, rerender } = render(<div>{[...paths, paths[1]].map(thumb)}</div>);
  fireEvent.load(container.querySelector("img") as HTMLImageElement);

  // The first came, and the second is still shown elsewhere on the page.
  rerender(<div>{[thumb(paths[1], 3)]}</div>);
  await vi.waitFor(() => expect(cancelled()).toEqual([[paths[2]]]));
  rerender(<div />);
  await vi.waitFor(() => expect(cancelled()).toEqual([[paths[2]], [paths[1]]]));
});

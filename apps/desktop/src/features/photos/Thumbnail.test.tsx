import { fireEvent, render } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { NO_PREVIEW, Thumbnail } from "./Thumbnail";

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

import { fireEvent, render } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { PARTLY_READ, type Photo } from "@/features/photos/photo";
import { NO_PREVIEW } from "@/features/photos/Thumbnail";
import { Tile } from "./Tile";

const photo = (missing: boolean, replaced_by_link: boolean) =>
  ({
    id: "1",
    source_id: "1",
    source_file_type: "developed",
    filename: "a.jpg",
    cull: 0,
    missing,
    replaced_by_link,
    rotation: 0,
    preview_path: "/preview/1/aa/thumb",
    readAt: 0,
  }) as Photo;

test.each([
  [photo(false, false), undefined, NO_PREVIEW],
  [photo(true, false), "The original file is missing", "The original file is missing"],
  [photo(true, true), "Its folder was replaced by a link", "Its folder was replaced by a link"],
])("a tile whose picture cannot be shown says why (%#)", async (shown, warning, unshown) => {
  vi.stubGlobal("fetch", async () => new Response(null, { status: 404 }));
  const props = { position: 0, count: 1, column: 0, top: 0, list: false };
  const { container } = render(<Tile photo={shown} {...props} selected={false} cursor={false} />);
  expect(container.querySelector(".tile-warning")?.getAttribute("title")).toBe(warning);

  fireEvent.error(container.querySelector("img") as HTMLImageElement);
  await vi.waitFor(() => expect(container.querySelector(".thumb-failed")).not.toBeNull());
  expect(container.querySelector(".thumb-failed")?.textContent).toBe(unshown);
});

test("a photo whose file could be read only in part says so on its tile", () => {
  const props = { position: 0, count: 1, column: 0, top: 0, selected: false, cursor: false };
  for (const list of [false, true]) {
    const damaged = { ...photo(false, false), partly_read: true };
    const { container, unmount } = render(<Tile photo={damaged} list={list} {...props} />);
    expect(container.querySelector(".tile-warning")?.getAttribute("title")).toBe(PARTLY_READ);
    expect(container.querySelector(".tile")?.getAttribute("aria-label")).toBe(
      "a.jpg · Undecided · Damaged",
    );
    unmount();
  }
});

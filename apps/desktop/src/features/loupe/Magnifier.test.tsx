import { render, screen } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import type { Photo } from "@/features/photos/photo";
import { ZoomStatus } from "./DeepZoom";
import { Magnifier, type MagnifierState } from "./Magnifier";
import { DriveNotAnswering, loadPyramid } from "./tiles";

// A viewer in which no picture can be shown: each layer's load fails.
vi.mock("openseadragon", () => ({
  default: () => ({
    addHandler: () => {},
    addTiledImage: ({ error }: { error: () => void }) => setTimeout(error),
    world: { removeAll: () => {}, removeItem: () => {} },
    viewport: { setRotation: () => {} },
    destroy: () => {},
  }),
}));
vi.mock("./tiles", async (actual) => ({
  ...(await actual<typeof import("./tiles")>()),
  loadPyramid: vi.fn(),
}));

const photo = { rotation: 0, width: 6000, height: 4000 } as unknown as Photo;
const source = { imageId: "7", kind: "jpg", previewPath: "/preview/7/u7/full" } as const;

/** The picture server's answer to a preview asked for again. */
function previewAnswers(reason?: string) {
  const headers = new Headers(reason ? { "x-vorlen-error": reason } : {});
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => ({ ok: false, status: reason ? 504 : 422, headers }) as Response),
  );
}

async function detailOnceSettled(tiles: Promise<never>) {
  vi.mocked(loadPyramid).mockReturnValue(tiles);
  const magnifier = new Magnifier(document.createElement("div"), { scale: 1 }, () => {});
  magnifier.show(photo, source);
  await vi.waitFor(() => expect(magnifier.get().detail).not.toBe("loading"));
  await new Promise((settled) => setTimeout(settled, 10));
  return magnifier.get().detail;
}

afterEach(() => vi.unstubAllGlobals());

test("without a preview, a drive that does not answer is told as such and no file is called unreadable", async () => {
  previewAnswers("drive_not_answering");
  expect(await detailOnceSettled(new Promise(() => {}))).toBe("unanswered");
  expect(await detailOnceSettled(Promise.reject(new DriveNotAnswering()))).toBe("unanswered");
  // Tiles that give up for another reason before the preview's refusal is read.
  expect(await detailOnceSettled(Promise.reject(new Error("No tiles")))).toBe("unanswered");

  previewAnswers();
  expect(await detailOnceSettled(Promise.reject(new Error("No tiles")))).toBe("none");
});

// Without a picture the loupe's card in its place says why, and the status does not say it again.
test.each<[MagnifierState["detail"], string | undefined, boolean]>([
  ["full", "", true],
  ["reduced", "Reduced detail", true],
  ["failed", "Preview only: the original could not be read", false],
  ["not_answering", "Preview only: the original's drive does not answer", false],
  ["none", "Nothing to magnify", false],
  ["unanswered", undefined, false],
])("the zoom at %s says %j, with its scale: %s", (detail, words, scaled) => {
  render(<ZoomStatus state={{ scale: 1, detail }} />);
  const status = screen.queryByRole("status");
  expect(status?.textContent).toBe(
    words === undefined ? undefined : `${scaled ? "100%" : ""}${words}`,
  );
});

import { fireEvent, render, within } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import type { Photo } from "@/features/photos/photo";
import { NO_PREVIEW } from "@/features/photos/Thumbnail";
import { Toaster } from "@/ui";
import { Slides } from "./Slides";
import { offersSource, pictureless, sourceKind, toggleSource } from "./source";

const raw = (pair?: object) =>
  ({
    id: "7",
    filename: "CANON_0007.CR2",
    preview_path: "/preview/7/a/thumb",
    source_id: "7",
    source_file_type: "raw",
    pair_id: null,
    pair_preview_path: null,
    pair_file_type: null,
    rotation: 0,
    ...pair,
  }) as unknown as Photo;

const pair = { pair_id: "8", pair_preview_path: "/preview/8/b/thumb", pair_file_type: "jpeg" };

test.each([
  ["a lone RAW file", raw(), false],
  ["a RAW file with a JPEG", raw(pair), true],
])(
  "where no picture of %s can be made, JPG or RAW is offered only if the other file may show",
  async (_, photo, offered) => {
    pictureless.set(new Set());
    sourceKind.set("jpg");
    expect(offersSource(photo)).toBe(true);
    vi.stubGlobal("fetch", async () => new Response(null, { status: 422 }));
    const toasts = render(<Toaster />);
    const { container } = render(
      <Slides photoAt={(offset) => (offset === 0 ? photo : undefined)} />,
    );
    await vi.waitFor(() => {
      for (const image of container.querySelectorAll("img")) fireEvent.error(image);
      expect(container.querySelectorAll(".thumb-failed")).toHaveLength(2);
      // Heard by the loupe once the failure is drawn, which may be a while later.
      expect(offersSource(photo)).toBe(offered);
    });
    toggleSource(photo);
    expect(sourceKind.get()).toBe(offered ? "raw" : "jpg");
    if (!offered) expect(await within(toasts.container).findByText(NO_PREVIEW)).toBeTruthy();
  },
);

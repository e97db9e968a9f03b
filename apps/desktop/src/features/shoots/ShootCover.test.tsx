import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { NO_PREVIEW } from "@/features/photos/Thumbnail";
import type { ShootDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { ShootCover } from "./ShootCover";

const shownSource = (root: HTMLElement) => root.querySelector("img")?.getAttribute("src");

test("a shoot's cover that gives no preview is shown from the other file of its pair", async () => {
  fakeNative({ catalog_preview_path: ({ imageId }) => `/preview/${imageId}/u${imageId}/thumb` });
  // Not worth asking again: the preview could not be made.
  vi.stubGlobal("fetch", async () => new Response(null, { status: 422 }));
  const shoot = { id: "s1", cover_image_id: "4", cover_pair_id: "3", cover_rotation: 0 };
  const { container } = render(
    <QueryClientProvider client={new QueryClient()}>
      <ShootCover shoot={shoot as ShootDto} />
    </QueryClientProvider>,
  );
  await vi.waitFor(() => expect(shownSource(container)).toBe("vrn://localhost/preview/4/u4/thumb"));

  fireEvent.error(container.querySelector("img") as HTMLImageElement);
  await vi.waitFor(() => expect(shownSource(container)).toBe("vrn://localhost/preview/3/u3/thumb"));
  fireEvent.load(container.querySelector("img") as HTMLImageElement);
  expect(container.textContent).not.toContain(NO_PREVIEW);
});

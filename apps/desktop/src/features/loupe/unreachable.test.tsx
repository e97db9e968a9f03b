import { QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { isOffered, runAction } from "@/actions";
import { AbsentShoot } from "@/features/folders/AbsentShoot";
import { FOLDERS } from "@/features/folders/folders";
import { UnreachableFolders } from "@/features/folders/UnreachableFolders";
import type { Photo } from "@/features/photos/photo";
import { NO_PREVIEW, OUT_OF_REACH } from "@/features/photos/Thumbnail";
import { queryClient, type ShootDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { Slides } from "./Slides";

const photo = {
  id: "1",
  filename: "DSC_0001.JPG",
  preview_path: "/preview/1/a/thumb",
  pair_preview_path: null,
  source_file_type: "jpeg",
  pair_file_type: null,
  rotation: 0,
} as unknown as Photo;

const undecodable = () => new Response(null, { status: 422 });
// As the native side refuses a picture that is not kept and whose folder cannot be opened.
const outOfReach = () =>
  new Response("the image's library root is unavailable", {
    status: 404,
    headers: { "x-vorlen-error": "root_unavailable" },
  });

test.each([
  ["a shoot whose folder moved", true, undecodable, OUT_OF_REACH],
  ["a shoot at hand", false, undecodable, NO_PREVIEW],
  // All photos and a search know no shoot, so the refusal says it, and the loupe hears of it.
  ["a moved folder, in All photos or a search,", false, outOfReach, OUT_OF_REACH],
])("a photo of %s that cannot be shown says why", async (_, unreachable, refusal, words) => {
  vi.stubGlobal("fetch", async () => refusal());
  const heard = vi.fn();
  const { container } = render(
    <Slides
      photoAt={(offset) => (offset === 0 ? photo : undefined)}
      unreachable={unreachable}
      onOutOfReach={heard}
    />,
  );
  // The thumbnail, the preview and whatever stands in for it all fail.
  await vi.waitFor(() => {
    for (const image of container.querySelectorAll("img")) fireEvent.error(image);
    expect(container.querySelectorAll(".thumb-failed")).toHaveLength(2);
    // Heard by the loupe once the refusal is drawn, which may be a while later.
    expect(heard.mock.calls).toEqual(refusal === outOfReach ? [[photo.id]] : []);
  });
  for (const failed of container.querySelectorAll(".thumb-failed")) {
    expect(failed.textContent).toBe(words);
  }
});

test("the notice of a moved folder offers to locate the folder that is out of reach", async () => {
  const native = fakeNative({
    catalog_shoot_roots: () => [
      { root_id: "1", label: "Pictures" },
      { root_id: "2", label: "Harbour" },
    ],
    catalog_list_roots: () => [
      { root_id: "1", name: "Pictures", label: "", images: "3", status: "online" },
      { root_id: "2", name: "Harbour", label: "", images: "9", status: "missing" },
    ],
    catalog_locate_folder: () => null,
  });
  const shoot = { id: "s1", name: "Harbour", availability: "missing" } as ShootDto;
  render(
    <QueryClientProvider client={queryClient}>
      <AbsentShoot shoot={shoot} />
    </QueryClientProvider>,
  );
  screen.getByText(/These photos are no longer where they were/);
  await screen.findByRole("button", { name: "Locate “Harbour”…" });
  // Which folder is out of reach is known once the folders have been listed.
  await vi.waitUntil(() => queryClient.getQueryData(FOLDERS));
  expect(isOffered("folder.locate")).toBe(true);
  runAction("folder.locate", "command_menu");
  await vi.waitUntil(() => native.callsOf("catalog_locate_folder").length > 0);
  expect(native.callsOf("catalog_locate_folder")).toEqual([{ rootId: "2" }]);
});

test("the notice of a shoot whose files other photos took offers no look at its folder", async () => {
  const native = fakeNative({
    catalog_shoot_roots: () => [{ root_id: "1", label: "Pictures" }],
    catalog_list_roots: () => [
      { root_id: "1", name: "Pictures", label: "", images: "3", status: "online" },
    ],
  });
  const shoot = { id: "s1", name: "Harbour", availability: "set_aside" } as ShootDto;
  render(
    <QueryClientProvider client={queryClient}>
      <AbsentShoot shoot={shoot} />
    </QueryClientProvider>,
  );
  screen.getByText(/Other photos have taken the places of these photos’ files/);
  screen.getByText(/Each photo’s own original can be located from its menu/);
  await vi.waitUntil(() => queryClient.getQueryData(FOLDERS));
  // Its folder is where it was: looking again or locating it would find the other photos.
  expect(screen.queryByRole("button", { name: /Look again|Locate…/ })).toBeNull();
  expect(isOffered("folder.locate")).toBe(false);
  expect(native.callsOf("catalog_shoot_roots")).toEqual([]);
});

const folder = (root_id: string, name: string, status: "online" | "offline" | "missing") => ({
  root_id,
  name,
  label: "",
  images: "3",
  status,
});

test.each([
  ["one folder", [folder("2", "Harbour", "offline")], "Its folder “Harbour”", ["Locate…"]],
  [
    "several folders",
    [folder("2", "Harbour", "offline"), folder("3", "Quay", "missing")],
    "Its folder",
    ["Locate “Harbour”…", "Locate “Quay”…"],
  ],
])(
  "where no shoot is shown, %s out of reach can be looked for again or located",
  async (_, lost, words, locates) => {
    const native = fakeNative({
      catalog_list_roots: () => [folder("1", "Pictures", "online"), ...lost],
      catalog_refresh_root: ({ request }) => ({
        ...request,
        path: "/p",
        images: "3",
        pending: "0",
      }),
      catalog_locate_folder: () => null,
    });
    render(
      <QueryClientProvider client={queryClient}>
        <UnreachableFolders />
      </QueryClientProvider>,
    );
    await screen.findByText(`${words} has moved, or its drive is not connected.`);
    const offered = screen
      .getAllByRole("button", { name: /^Locate/ })
      .map((button) => button.textContent);
    expect(offered).toEqual(locates);

    fireEvent.click(screen.getByRole("button", { name: "Look again" }));
    await vi.waitUntil(() => native.callsOf("catalog_refresh_root").length === lost.length);
    expect(native.callsOf("catalog_refresh_root")).toEqual(
      lost.map(({ root_id }) => ({ request: { root_id } })),
    );
    fireEvent.click(screen.getByRole("button", { name: locates.at(-1) }));
    await vi.waitUntil(() => native.callsOf("catalog_locate_folder").length > 0);
    expect(native.callsOf("catalog_locate_folder")).toEqual([{ rootId: lost.at(-1)?.root_id }]);
    expect(isOffered("folder.locate")).toBe(lost.length === 1);
  },
);

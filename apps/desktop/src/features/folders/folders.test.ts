import { expect, test, vi } from "vitest";
import type { RootListDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import type { MenuItem } from "@/ui";
import { confirm } from "@/ui";
import { folderMenu } from "./folders";

vi.mock("@/ui", async (original) => ({
  ...(await original<object>()),
  confirm: vi.fn(async () => true),
}));

const folder = (images: string): RootListDto => ({
  root_id: "7",
  name: "Weddings",
  label: "Pictures",
  images,
  status: "online",
});
const removal = (images: string) =>
  folderMenu(folder(images))
    .flat()
    .find((item): item is MenuItem => !!item && item.label.startsWith("Remove from library"));

test("only a folder without photos is offered for removal, which the library can then do", async () => {
  expect(removal("1200")).toMatchObject({
    label: "Remove from library once its 1,200 photos are gone",
    disabled: true,
  });

  const native = fakeNative({
    catalog_remove_root: ({ request }) => ({
      root_id: request.root_id,
      path: "/p",
      images: "0",
      pending: "0",
    }),
  });
  const empty = removal("0");
  expect(empty?.disabled).toBeFalsy();
  empty?.run();
  await vi.waitFor(() =>
    expect(native.callsOf("catalog_remove_root")).toEqual([{ request: { root_id: "7" } }]),
  );
  expect(vi.mocked(confirm)).toHaveBeenCalledWith(
    expect.objectContaining({ title: "Remove the folder “Weddings” from the library?" }),
  );
});

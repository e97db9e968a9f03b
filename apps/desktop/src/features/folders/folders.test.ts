import { expect, test, vi } from "vitest";
import { catalogChanges } from "@/features/library/catalog";
import type { RootListDto } from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import type { MenuItem } from "@/ui";
import { confirm, toast } from "@/ui";
import { folderMenu } from "./folders";

vi.mock("@/ui", async (original) => ({
  ...(await original<object>()),
  confirm: vi.fn(async () => true),
  toast: vi.fn(),
}));

const folder = (images: string): RootListDto => ({
  root_id: "7",
  name: "Weddings",
  label: "Pictures",
  images,
  status: "online",
});
const item = (shown: RootListDto, label: RegExp) =>
  folderMenu(shown)
    .flat()
    .find((entry): entry is MenuItem => !!entry && label.test(entry.label));
const removal = (images: string) => item(folder(images), /remove/i);

test("only a folder without photos is offered for removal, which the library can then do", async () => {
  expect(removal("1200")).toMatchObject({
    label: "Only an empty folder can be removed",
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

test("looking again at a folder whose drive does not answer says so, naming the drive", async () => {
  fakeNative({
    catalog_refresh_root: () => {
      throw nativeError("drive_not_answering", "“Hung” does not answer");
    },
  });
  const changes = catalogChanges.get();
  item({ ...folder("12"), status: "not_answering" }, /look again/i)?.run();
  // Its shoots and pictures are read again, to be told as waiting on the drive.
  await vi.waitFor(() => expect(catalogChanges.get()).toBe(changes + 1));
  await vi.waitFor(() =>
    expect(vi.mocked(toast)).toHaveBeenCalledWith({
      tone: "info",
      text: "“Hung” does not answer.",
      detail: "This folder’s photos show once it does.",
    }),
  );
});

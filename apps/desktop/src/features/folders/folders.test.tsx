import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { catalogChanges, rereadCatalog } from "@/features/library/catalog";
import { invoke, queryClient, type RootListDto, type RootStatusDto } from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import type { MenuItem } from "@/ui";
import { confirm, Toaster } from "@/ui";
import { FOLDERS, folderMenu, locateFolder, useFolders } from "./folders";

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

test("looking again at a folder whose drive does not answer says so, until it is listed answering", async () => {
  // The drive was unplugged; plugged in again, it hangs, and the failed look lists it so.
  let status: RootStatusDto = "offline";
  fakeNative({
    catalog_list_roots: () => [{ ...folder("12"), status }],
    catalog_refresh_root: () => {
      status = "not_answering";
      throw nativeError("drive_not_answering", "“Hung” does not answer");
    },
  });
  function Sidebar() {
    const listed = useFolders().data?.[0]?.status;
    return (
      <>
        <output>{listed}</output>
        <Toaster />
      </>
    );
  }
  render(
    <QueryClientProvider client={queryClient}>
      <Sidebar />
    </QueryClientProvider>,
  );
  await screen.findByText("offline");
  const changes = catalogChanges.get();
  item({ ...folder("12"), status: "offline" }, /look again/i)?.run();
  await screen.findByText("“Hung” does not answer.");
  // Its shoots and pictures are read again, to be told as waiting on the drive.
  await vi.waitFor(() => expect(catalogChanges.get()).toBe(changes + 1));
  screen.getByText("This folder’s photos show once it does.");
  await screen.findByText("not_answering");
  screen.getByText("“Hung” does not answer.");

  // It answers at last, and the folders are read again, as when the window is focused.
  status = "online";
  await act(rereadCatalog);
  await screen.findByText("online");
  expect(screen.queryByText("“Hung” does not answer.")).toBeNull();
});

test("a first listing refused while another look holds a folder is asked again a few times, after a while", async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  let refusals = 2;
  const native = fakeNative({
    catalog_list_roots: () => {
      if (refusals-- > 0) throw nativeError("relink_retry", "retry");
      return [folder("12")];
    },
  });
  function Sidebar() {
    return <output>{useFolders().data?.[0]?.status ?? "none"}</output>;
  }
  queryClient.removeQueries({ queryKey: FOLDERS });
  render(
    <QueryClientProvider client={queryClient}>
      <Sidebar />
    </QueryClientProvider>,
  );
  await vi.waitFor(() => expect(native.callsOf("catalog_list_roots")).toHaveLength(1));
  screen.getByText("none");
  await act(() => vi.advanceTimersByTimeAsync(100));
  expect(native.callsOf("catalog_list_roots")).toHaveLength(1);
  await act(() => vi.advanceTimersByTimeAsync(3000));
  await screen.findByText("online");
  expect(native.callsOf("catalog_list_roots")).toHaveLength(3);

  // A drive that never frees it leaves the listing failed after the last of them.
  refusals = 100;
  queryClient.removeQueries({ queryKey: FOLDERS });
  const failed = vi.fn();
  function Failing() {
    const listing = useFolders();
    if (listing.isError) failed();
    return null;
  }
  render(
    <QueryClientProvider client={queryClient}>
      <Failing />
    </QueryClientProvider>,
  );
  await act(() => vi.advanceTimersByTimeAsync(20_000));
  await vi.waitFor(() => expect(failed).toHaveBeenCalled());
  expect(native.callsOf("catalog_list_roots")).toHaveLength(3 + 1 + 4);
  vi.useRealTimers();
});

test.each([
  [
    "another folder of the library at its new place",
    { code: "root_elsewhere", message: "the library root operation failed", existing_root_id: "7" },
    "It is already the library’s folder “Weddings”, at another place.",
  ],
  [
    "a folder around or inside another",
    { code: "root_overlap", message: "the library root operation failed" },
    "It holds another folder of the library, or lies inside one.",
  ],
])("a folder picked to locate another that is %s is told as such", async (_, refusal, words) => {
  fakeNative({
    catalog_list_roots: () => [folder("12"), { ...folder("3"), root_id: "8", name: "Trips" }],
    catalog_locate_folder: () => {
      throw { error: refusal, event_id: null };
    },
  });
  render(
    <QueryClientProvider client={queryClient}>
      <Toaster />
    </QueryClientProvider>,
  );
  await queryClient.fetchQuery({ queryKey: FOLDERS, queryFn: () => invoke("catalog_list_roots") });
  await act(() => locateFolder("8"));
  screen.getByText("That folder could not be used");
  screen.getByText(words);
});

import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { navigation } from "@/features/library/navigation";
import { type ImportSourceDto, queryClient, type ShootsPageDto, type SourcePlanDto } from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import { SheetHost } from "@/ui";
import { showImportSheet } from "./ImportSheet";

const source = {
  token: "t",
  display_name: "Wedding",
  location_segments: ["Pictures", "Wedding"],
  card: null,
} as ImportSourceDto;

/** What the sheet reads of a folder of three photos proposed as the shoot `name`. */
const sheetOf = (name: string) => ({
  import_plan_source: () =>
    ({ supported_files: "3", subfolders: "0", has_direct_files: true }) as SourcePlanDto,
  import_propose_shoots: () => ({ shoots: [{ key: ".", name, photo_count: null }] }),
  shoots_list_page: () =>
    ({ shoots: [], next_cursor: null, total: "0", library_photo_count: "0" }) as ShootsPageDto,
});

function renderSheets() {
  render(
    <QueryClientProvider client={queryClient}>
      <SheetHost />
    </QueryClientProvider>,
  );
}

test("an import without a shoot name cannot start, and the sheet says why", async () => {
  fakeNative({
    ...sheetOf("Wedding"),
  });
  renderSheets();
  act(() => showImportSheet(source, "button"));
  const start = await screen.findByRole("button", { name: "Import" });
  const name = await screen.findByRole("textbox", { name: "Shoot name" });
  await screen.findByDisplayValue("Wedding");
  expect(start).toHaveProperty("disabled", false);

  await userEvent.clear(name);
  expect(start).toHaveProperty("disabled", true);
  const why = screen.getByText("Give the shoot a name.");
  expect(start.getAttribute("aria-describedby")).toBe(why.id);
});

test.each([
  ["is", "source_in_library_elsewhere", "This folder is already there."],
  [
    "holds, moved with its drive,",
    "source_contains_roots",
    "This folder holds a folder of your library that has moved here with its drive. Locate it to find its photos here, with their decisions.",
  ],
])(
  "a folder that %s a folder the library has at another place offers to locate it",
  async (_, code, words) => {
    const native = fakeNative({
      import_plan_source: () =>
        ({ supported_files: "3", subfolders: "0", has_direct_files: true }) as SourcePlanDto,
      import_propose_shoots: () => ({ shoots: [{ key: ".", name: "Wedding", photo_count: null }] }),
      shoots_list_page: () =>
        ({ shoots: [], next_cursor: null, total: "0", library_photo_count: "0" }) as ShootsPageDto,
      import_start_source: () => {
        const refused = nativeError(code, "This folder is already there.");
        throw { ...refused, error: { ...refused.error, root_id: "7" } };
      },
      catalog_locate_folder: () => null,
    });
    render(
      <QueryClientProvider client={queryClient}>
        <SheetHost />
      </QueryClientProvider>,
    );
    act(() => showImportSheet({ ...source, token: "u" }, "button"));
    const start = await screen.findByRole("button", { name: "Import" });
    await screen.findByDisplayValue("Wedding");
    await userEvent.click(start);
    await screen.findByText(words);
    await userEvent.click(screen.getByRole("button", { name: "Locate folder…" }));
    expect(native.callsOf("catalog_locate_folder")).toEqual([{ rootId: "7" }]);
    expect(native.callsOf("import_discard_source")).toHaveLength(1);
  },
);

test("a folder on a card is only copied, as the card is", async () => {
  fakeNative({
    ...sheetOf("DCIM"),
  });
  renderSheets();
  act(() => showImportSheet({ ...source, token: "c", on_card: true }, "button"));
  // Sheets of the tests before stay open beneath it.
  const copy = await screen.findByRole("button", { name: "Copy" });
  const sheet = within(copy.closest<HTMLElement>("[role=dialog]") ?? document.body);
  expect(sheet.queryByText("Leave in place")).toBeNull();
  sheet.getByText("Each copy is verified. The originals are not changed.");
});

test("a folder on an external drive is copied unless the user leaves it in place", async () => {
  fakeNative({
    ...sheetOf("Trip"),
  });
  renderSheets();
  act(() => showImportSheet({ ...source, token: "e", volume_class: "external" }, "button"));
  const copy = await screen.findByRole("button", { name: "Copy" });
  const sheet = within(copy.closest<HTMLElement>("[role=dialog]") ?? document.body);
  await userEvent.click(sheet.getByText("Leave in place"));
  sheet.getByRole("button", { name: "Import" });
});

test("a folder of the library on an external drive stays where it is, with no choice", async () => {
  const native = fakeNative({
    ...sheetOf("Trip"),
    import_start_source: () => ({ job_id: "7" }) as never,
  });
  renderSheets();
  const inLibrary = { ...source, token: "l", volume_class: "external", in_library: true } as const;
  act(() => showImportSheet(inLibrary, "button"));
  const start = await screen.findByRole("button", { name: "Import" });
  const sheet = within(start.closest<HTMLElement>("[role=dialog]") ?? document.body);
  expect(sheet.queryByText("Leave in place")).toBeNull();
  await screen.findByDisplayValue("Trip");
  await userEvent.click(start);
  await waitFor(() => expect(native.callsOf("import_start_source")).toHaveLength(1));
  expect(native.callsOf("import_start_source")[0]).toMatchObject({ request: { mode: "in_place" } });
});

test("a copy whose destination the library has at another place locates it and keeps the sheet", async () => {
  const native = fakeNative({
    ...sheetOf("Trip"),
    settings_first_copy_location: () =>
      ({
        needed: false,
        location: { state: "ready", label: ["Pictures"], network: false, free_bytes: null },
      }) as never,
    import_start_source: () => {
      const refused = nativeError(
        "destination_in_library_elsewhere",
        "The folder that photos are copied to is already in your library, at its old place.",
      );
      throw { ...refused, error: { ...refused.error, root_id: "3" } };
    },
    catalog_locate_folder: () => null,
  });
  renderSheets();
  act(() => showImportSheet({ ...source, token: "d", volume_class: "external" }, "button"));
  const copy = await screen.findByRole("button", { name: "Copy" });
  const sheet = within(copy.closest<HTMLElement>("[role=dialog]") ?? document.body);
  await screen.findByDisplayValue("Trip");
  await userEvent.click(copy);
  await sheet.findByText(/The folder that photos are copied to is already in your library/);
  await userEvent.click(sheet.getByRole("button", { name: "Locate folder…" }));
  expect(native.callsOf("catalog_locate_folder")).toEqual([{ rootId: "3" }]);
  // The card's sheet stays, to copy once its destination is found.
  expect(native.callsOf("import_discard_source")).toEqual([]);
  sheet.getByRole("button", { name: "Copy" });
});

test("an import that the estimate says brings nothing new keeps the view", async () => {
  const native = fakeNative({
    ...sheetOf("Trip"),
    import_plan_source: () =>
      ({
        supported_files: "3",
        already_imported: "3",
        subfolders: "0",
        has_direct_files: true,
      }) as SourcePlanDto,
    import_start_source: () => ({ job_id: "8" }) as never,
  });
  const shoot = { kind: "shoot", shootId: "s1" } as const;
  navigation.go(shoot);
  renderSheets();
  act(() => showImportSheet({ ...source, token: "n" }, "button"));
  const start = await screen.findByRole("button", { name: "Import" });
  await screen.findByDisplayValue("Trip");
  await userEvent.click(start);
  await waitFor(() => expect(native.callsOf("import_start_source")).toHaveLength(1));
  await waitFor(() => expect(screen.queryByRole("button", { name: "Import" })).toBeNull());
  expect(navigation.get().here).toEqual(shoot);
});

test("a folder of the library chosen again starts on Return into the shoot that holds its photos", async () => {
  let answer: (plan: SourcePlanDto) => void = () => {};
  const native = fakeNative({
    ...sheetOf("Iceland"),
    import_plan_source: () => new Promise<SourcePlanDto>((resolve) => (answer = resolve)),
    import_start_source: () => ({ job_id: "j" }),
  });
  renderSheets();
  act(() => showImportSheet({ ...source, token: "v", in_library: true }, "button"));
  await waitFor(() =>
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Shoot name" })),
  );
  // The plan, which says which shoot holds the folder's photos, comes once the folder is counted.
  act(() =>
    answer({
      supported_files: "6",
      already_imported: "4",
      subfolders: "0",
      has_direct_files: true,
      folder_shoot: "s1",
    } as SourcePlanDto),
  );
  await waitFor(() => expect(screen.queryByRole("textbox", { name: "Shoot name" })).toBeNull());
  await userEvent.keyboard("{Enter}");
  await waitFor(() => expect(native.callsOf("import_start_source")).toHaveLength(1));
  expect(native.callsOf("import_start_source")[0]?.request.grouping).toEqual({
    kind: "single",
    shoot: { kind: "existing", shoot_uid: "s1" },
  });
});

import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, expect, test } from "vitest";
import {
  type ImportSourceDto,
  type ProposedShootDto,
  type ProposeShootsRequest,
  queryClient,
  type ShootDto,
  type ShootsPageDto,
  type SourcePlanDto,
} from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import { dayBoundary } from "./dayBoundary";
import { GroupingFields, useGrouping } from "./GroupingFields";

const source = { token: "t", display_name: "Wedding", card: null } as ImportSourceDto;
const plan = { subfolders: "3", has_direct_files: true, proposed_name: null } as SourcePlanDto;

function Sheet() {
  return <GroupingFields grouping={useGrouping(source)} plan={plan} />;
}

const shoot = (key: string, name: string | null = key): ProposedShootDto => ({
  key,
  name,
  photo_count: null,
});

/** Opens the sheet on a source whose subfolders the native side proposes as `answer` does. */
async function byFolder(answer: (request: ProposeShootsRequest) => ProposedShootDto[]) {
  const native = fakeNative({
    import_propose_shoots: ({ request }) => ({ shoots: answer(request) }),
  });
  render(
    <QueryClientProvider client={queryClient}>
      <Sheet />
    </QueryClientProvider>,
  );
  await userEvent.click(screen.getByRole("radio", { name: "By folder" }));
  return native;
}

beforeEach(() => queryClient.clear());

test("by folder lists the shoots it makes, the folder's own photos under the name typed", async () => {
  const native = await byFolder(({ per_subfolder }) =>
    per_subfolder
      ? [shoot(".", "Wedding"), { ...shoot("Ceremony"), photo_count: "12" }, shoot("\t", null)]
      : [shoot(".", "Wedding")],
  );
  const list = await screen.findByRole("list", { name: "Shoots to be made" });
  const rows = within(list)
    .getAllByRole("listitem")
    .map((row) => row.textContent);
  expect(rows).toEqual([
    "WeddingOutside a subfolder",
    "Ceremony12 photos already in the library",
    "\tNo shoot: the name is blank",
  ]);

  const name = screen.getByRole("textbox", { name: "Shoot name" });
  expect(name).toHaveProperty("value", "Wedding");
  await userEvent.clear(name);
  await userEvent.type(name, "Smith");
  expect(within(list).getAllByRole("listitem")[0]?.textContent).toBe("SmithOutside a subfolder");
  expect(native.callsOf("import_propose_shoots").map(({ request }) => request)).toEqual([
    { token: "t", per_subfolder: false, with_dates: false },
    { token: "t", per_subfolder: true, with_dates: false },
  ]);
});

test.each([
  [6, ["Day 1", "Day 2", "Day 3", "Day 4", "Day 5", "Day 6"]],
  [40, ["Day 1", "Day 2", "Day 3", "Day 4", "Day 5", "And 35 more shoots"]],
])("of %i subfolders, the list shows a few and folds the rest", async (count, shown) => {
  await byFolder(() => Array.from({ length: count }, (_, at) => shoot(`Day ${at + 1}`)));
  const list = await screen.findByRole("list", { name: "Shoots to be made" });
  expect(
    within(list)
      .getAllByRole("listitem")
      .map((row) => row.textContent),
  ).toEqual(shown);
});

test("subfolders that cannot be listed say so and can be asked for again", async () => {
  let failing = true;
  await byFolder(({ per_subfolder }) => {
    if (per_subfolder && failing) throw nativeError("target_not_found", "the folder is gone");
    return [shoot("Ceremony")];
  });
  const alert = await screen.findByRole("alert");
  expect(alert.textContent).toBe(
    "The subfolders could not be listed. The folder is gone.Try again",
  );
  failing = false;
  await userEvent.click(within(alert).getByRole("button", { name: "Try again" }));
  expect(await screen.findByRole("list", { name: "Shoots to be made" })).toBeTruthy();
});

test("a card is not divided by the camera's folders, and by day its shoots are named by their days and years alone", async () => {
  const card = { ...source, display_name: "EOS_DIGITAL", card: {} } as ImportSourceDto;
  const days = [
    { key: "1996-11-10", label: "Sun 10 Nov", count: "1" },
    { key: "2011-01-13", label: "Thu 13 Jan", count: "2" },
  ];
  fakeNative({
    import_propose_shoots: () => ({ shoots: [shoot(".", "EOS_DIGITAL")] }),
    import_read_dates: () => ({ dated: "3", file_time: "0", undated: "0", cancelled: false }),
    import_day_groups: ({ request }) => ({ ...request, day_count: "2", days }),
  });
  let grouping: ReturnType<typeof useGrouping> | undefined;
  function CardSheet() {
    grouping = useGrouping(card, {
      card_days: [{ boundary_hour: 4, day: "1996-11-10", first: "1996-11-10", last: "1996-11-10" }],
    });
    return <GroupingFields grouping={grouping} plan={plan} />;
  }
  render(
    <QueryClientProvider client={queryClient}>
      <CardSheet />
    </QueryClientProvider>,
  );
  expect(screen.getByRole("textbox", { name: "Shoot name" })).toHaveProperty("value", "1996-11-10");
  expect(screen.queryByRole("radio", { name: "By folder" })).toBeNull();
  await userEvent.click(screen.getByRole("radio", { name: "By day" }));
  const rows = await screen.findAllByText(/ (1996|2011)$/);
  expect(rows.map((row) => row.textContent)).toEqual(["Sun 10 Nov 1996", "Thu 13 Jan 2011"]);
  expect(grouping?.request).toMatchObject({ kind: "by_day", name: null });

  await userEvent.type(screen.getByRole("textbox", { name: "Shoot name" }), "Trip");
  expect(screen.getByText("Trip, Sun 10 Nov 1996")).toBeTruthy();
  expect(grouping?.request).toMatchObject({ kind: "by_day", name: "Trip" });
});

test("a card tells when its photos were taken as the grid does, and that an early one is filed under the day before", () => {
  const card = { ...source, display_name: "EOS_DIGITAL", card: {} } as ImportSourceDto;
  fakeNative({
    import_propose_shoots: () => ({ shoots: [shoot(".", "EOS_DIGITAL")] }),
    settings_set_day_boundary_hour: ({ hour }) => hour,
  });
  // One photo at 01:23 on 20 Jul 2010, the others the day before.
  function CardSheet() {
    const grouping = useGrouping(card, {
      card_days: [
        { boundary_hour: 0, day: "2010-07-19", first: "2004-04-30", last: "2010-07-20" },
        { boundary_hour: 4, day: "2010-07-19", first: "2004-04-30", last: "2010-07-19" },
      ],
    });
    return <GroupingFields grouping={grouping} plan={plan} />;
  }
  act(() => dayBoundary.choose(4));
  render(
    <QueryClientProvider client={queryClient}>
      <CardSheet />
    </QueryClientProvider>,
  );
  expect(
    screen.getByText(
      "Taken 30 Apr 2004 – 20 Jul 2010; filed under 19 Jul 2010, the day most were taken. A photo taken before 04:00 is filed under the day before.",
    ),
  ).toBeTruthy();
  act(() => dayBoundary.choose(0));
  expect(
    screen.getByText(
      "Taken 30 Apr 2004 – 20 Jul 2010; filed under 19 Jul 2010, the day most were taken.",
    ),
  ).toBeTruthy();
});

test("a card is named for the day that most of its photos were taken at the hour a day begins, and says when they span more", async () => {
  const card = { ...source, display_name: "EOS_DIGITAL", card: {} } as ImportSourceDto;
  fakeNative({
    import_propose_shoots: () => ({ shoots: [shoot(".", "EOS_DIGITAL")] }),
    settings_set_day_boundary_hour: ({ hour }) => hour,
  });
  const span = { first: "2002-10-07", last: "2026-03-13" };
  function CardSheet() {
    const grouping = useGrouping(card, {
      card_days: [
        { boundary_hour: 0, day: "2026-03-13", ...span },
        { boundary_hour: 4, day: "2026-03-12", ...span },
      ],
    });
    return <GroupingFields grouping={grouping} plan={plan} />;
  }
  act(() => dayBoundary.choose(4));
  render(
    <QueryClientProvider client={queryClient}>
      <CardSheet />
    </QueryClientProvider>,
  );
  const name = screen.getByRole("textbox", { name: "Shoot name" });
  expect(name).toHaveProperty("value", "2026-03-12");
  expect(
    screen.getByText(
      "Taken 7 Oct 2002 – 13 Mar 2026; filed under 12 Mar 2026, the day most were taken. A photo taken before 04:00 is filed under the day before.",
    ),
  ).toBeTruthy();

  // By day sets a day to begin at midnight.
  act(() => dayBoundary.choose(0));
  expect(name).toHaveProperty("value", "2026-03-13");
  expect(screen.getByText(/filed under 13 Mar 2026/)).toBeTruthy();
});

test("a folder of the library chosen again goes into the shoot that holds its photos, made however long ago", async () => {
  const shoots = Array.from(
    { length: 40 },
    (_, at) => ({ id: `s${at}`, name: at === 35 ? "Iceland" : `Shoot ${at}` }) as ShootDto,
  );
  fakeNative({
    import_propose_shoots: () => ({ shoots: [shoot(".", "Iceland")] }),
    shoots_list_page: () =>
      ({ shoots, next_cursor: null, total: "40", library_photo_count: "0" }) as ShootsPageDto,
  });
  let grouping: ReturnType<typeof useGrouping> | undefined;
  function FolderSheet({ held }: { held?: string }) {
    grouping = useGrouping({ ...source, in_library: true }, { card_days: [], folder_shoot: held });
    return <GroupingFields grouping={grouping} plan={plan} />;
  }
  const { rerender } = render(
    <QueryClientProvider client={queryClient}>
      <FolderSheet />
    </QueryClientProvider>,
  );
  await screen.findByRole("button", { name: "Into: New shoot" });
  // The plan, which says which shoot holds the folder's photos, comes after the sheet opens.
  rerender(
    <QueryClientProvider client={queryClient}>
      <FolderSheet held="s35" />
    </QueryClientProvider>,
  );
  expect(screen.getByRole("button", { name: "Into: Iceland" })).toBeTruthy();
  expect(screen.queryByRole("textbox", { name: "Shoot name" })).toBeNull();
  expect(grouping?.request).toEqual({
    kind: "single",
    shoot: { kind: "existing", shoot_uid: "s35" },
  });

  // A new shoot is the user's to choose, and takes only the new photos.
  await userEvent.click(screen.getByRole("button", { name: "Into: Iceland" }));
  await userEvent.click(await screen.findByRole("menuitemradio", { name: "New shoot" }));
  expect(grouping?.request).toEqual({ kind: "single", shoot: { kind: "new", name: "Iceland" } });
});

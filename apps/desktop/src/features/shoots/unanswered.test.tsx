import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { AbsentShoot } from "@/features/folders/AbsentShoot";
import { catalogChanges } from "@/features/library/catalog";
import { DRIVE_RETRY_MS } from "@/features/photos/Thumbnail";
import { queryClient, type ShootAvailabilityDto, type ShootDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { useShoot } from "./queries";
import { FIRST_ASK_MS, useDrivesAskedAgain } from "./unanswered";

function ShootShown() {
  useDrivesAskedAgain();
  const shoot = useShoot("s1");
  return shoot ? <AbsentShoot shoot={shoot} /> : null;
}

const passes = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

test("a shoot whose drive does not answer says so, and is asked for again until it answers", async () => {
  vi.useFakeTimers();
  let availability: ShootAvailabilityDto = "not_answering";
  const native = fakeNative({
    shoots_list_page: () => ({
      shoots: [
        { id: "s1", name: "Harbour", availability, drive_name: "Hung" } as unknown as ShootDto,
      ],
      next_cursor: null,
      total: "1",
      library_photo_count: "1",
    }),
    catalog_list_roots: () => [],
  });
  render(
    <QueryClientProvider client={queryClient}>
      <ShootShown />
    </QueryClientProvider>,
  );
  await vi.waitFor(() =>
    screen.getByText("“Hung” does not answer. This shoot’s photos show once it does."),
  );
  // Nothing to locate or look for: the drive is there, and is asked again by itself, soon at
  // first, as a slow share is known to be slow once the first look has ended.
  expect(screen.queryByRole("button")).toBeNull();
  await passes(FIRST_ASK_MS);
  expect(native.callsOf("shoots_list_page")).toHaveLength(2);

  await passes(DRIVE_RETRY_MS - FIRST_ASK_MS);
  expect(native.callsOf("shoots_list_page")).toHaveLength(3);
  const changesBefore = catalogChanges.get();
  availability = "online";
  await passes(DRIVE_RETRY_MS);
  expect(native.callsOf("shoots_list_page")).toHaveLength(4);
  // The query tells its observers on a timer of its own.
  await vi.waitFor(() => expect(screen.queryByText(/does not answer/)).toBeNull());
  // Once it answers, all is read again, as after a folder was found.
  expect(catalogChanges.get()).toBe(changesBefore + 1);
  await passes(DRIVE_RETRY_MS * 2);
  expect(native.callsOf("shoots_list_page")).toHaveLength(5);
});

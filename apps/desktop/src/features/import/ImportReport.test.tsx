import { QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { expect, test, vi } from "vitest";
import { navigation } from "@/features/library/navigation";
import { cullFilter, photos } from "@/features/photos/view";
import { type ImportReportRow, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { SheetHost } from "@/ui";
import { showReport } from "./ImportReport";

const row = (index: string, name: string, rest: Partial<ImportReportRow>) =>
  ({ index, name, kind: "no_preview", photo_id: null, shoot_id: null, ...rest }) as ImportReportRow;

test("a photo that the report names is shown in the grid of its shoot, whatever the filter", async () => {
  fakeNative({
    import_report: () => ({
      rows: [
        row("0", "IMG_0001.CR3", { photo_id: "7", shoot_id: "s1" }),
        row("1", "notes.txt", { kind: "unsupported" }),
      ],
      total: "2",
      omitted: "0",
      attention: "1",
    }),
  });
  const seek = vi.spyOn(photos, "seek").mockResolvedValue();
  cullFilter.set("pick");
  render(
    <QueryClientProvider client={queryClient}>
      <SheetHost />
    </QueryClientProvider>,
  );
  showReport("import-1", "Harbour");

  const photo = (await screen.findByText("IMG_0001.CR3")).closest("li") as HTMLElement;
  const other = screen.getByText("notes.txt").closest("li") as HTMLElement;
  expect(within(other).queryByRole("button", { name: "Show in the grid" })).toBeNull();
  fireEvent.click(within(photo).getByRole("button", { name: "Show in the grid" }));

  expect(screen.queryByText("IMG_0001.CR3")).toBeNull();
  expect(navigation.get().here).toEqual({ kind: "shoot", shootId: "s1" });
  expect(cullFilter.get()).toBe("all");
  expect(seek).toHaveBeenCalledWith("7");
});

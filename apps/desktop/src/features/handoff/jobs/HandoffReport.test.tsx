import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { type HandoffJobReportDto, queryClient } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { SheetHost } from "@/ui";
import { showReport } from "./HandoffReport";
import { jobs } from "./jobs";

test("a RAW whose metadata the preset cannot keep, a JPEG whose metadata is damaged, or a RAW whose only picture is a thumbnail, says so and offers no retry", async () => {
  const failure = { sequence: "0", name: "DSC_0001.NEF", destination_token: "t", retryable: true };
  fakeNative({
    handoff_report: () =>
      ({
        written: "1",
        total_outputs: "3",
        skipped_outputs: "0",
        pending_outputs: "0",
        failed: "2",
        raw_metadata_limitation: "1",
        changed_since_import: "0",
        changed_since_import_files: [],
        partly_read: "0",
        partly_read_files: [],
        destinations: [],
        failures: [
          { ...failure, reason: "metadata" },
          {
            ...failure,
            sequence: "2",
            name: "IMG_0003.JPG",
            reason: "metadata",
            metadata_damaged: true,
          },
          { ...failure, sequence: "1", name: "DSCF0002.RAF", reason: "preview_too_small" },
        ],
        next_failure_sequence: null,
        verified_job: false,
      }) as unknown as HandoffJobReportDto,
  });
  jobs.set(
    new Map([["j1", { uid: "j1", title: "Harbour", target: "preset", photos: 2, live: false }]]),
  );
  render(
    <QueryClientProvider client={queryClient}>
      <SheetHost />
    </QueryClientProvider>,
  );
  showReport("j1");
  expect(await screen.findByText(/A RAW file cannot keep the metadata/)).toBeTruthy();
  const problems = screen.getByRole("list", { name: "Files with problems" });
  // Only what the preset asks for is mended by another preset; damage in the file is not.
  expect(problems.textContent).toContain(
    "DSC_0001.NEFIts metadata cannot be carried over: hand it off with a preset whose Metadata is “No metadata”",
  );
  expect(problems.textContent).toContain(
    "IMG_0003.JPGIts metadata is damaged, so no preset can make a JPEG of it",
  );
  expect(screen.getByText(/which stands in for its sensor data, is too small/)).toBeTruthy();
  expect(screen.queryByRole("button", { name: "Retry" })).toBeNull();
});

test("a rendition made from what could be read of a damaged original is named in the report", async () => {
  fakeNative({
    handoff_report: () =>
      ({
        written: "2",
        total_outputs: "2",
        skipped_outputs: "0",
        pending_outputs: "0",
        failed: "0",
        changed_since_import: "0",
        changed_since_import_files: [],
        partly_read: "1",
        partly_read_files: ["IMG_0002-web-v1.jpg"],
        destinations: [],
        failures: [],
        next_failure_sequence: null,
        verified_job: true,
      }) as unknown as HandoffJobReportDto,
  });
  jobs.set(
    new Map([["j2", { uid: "j2", title: "Harbour", target: "preset", photos: 2, live: false }]]),
  );
  render(
    <QueryClientProvider client={queryClient}>
      <SheetHost />
    </QueryClientProvider>,
  );
  showReport("j2");
  const listed = await screen.findByRole("list", { name: "Files with problems" });
  expect(listed.textContent).toBe(
    "IMG_0002-web-v1.jpgMade from what could be read of a damaged original",
  );
  screen.getByText("Files made from what could be read of a damaged original");
});

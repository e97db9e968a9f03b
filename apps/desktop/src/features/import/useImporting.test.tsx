import { render, screen } from "@testing-library/react";
import { afterEach, expect, test, vi } from "vitest";
import type { JobProgress } from "@/ipc";
import { emit, fakeNative } from "@/testing/native";
import { Toaster } from "@/ui";
import { JobRows } from "./JobRows";
import { jobs } from "./jobs";
import { useImporting } from "./useImporting";

function LibraryScreen() {
  useImporting();
  return <JobRows />;
}

afterEach(() => jobs.set(new Map()));

// The library screen comes up after an import began and a folder was dropped: it heard neither.
function loadLate() {
  const phase = { kind: "cataloguing", attention: "0", counts: { imported: "12" } };
  const running = { job_id: "import-1", kind: "import", seq: "40", phase } as JobProgress;
  const native = fakeNative({
    import_running: () => [{ label: "Harbour", progress: running }],
    // What the native side held for drops goes out once the page says that it listens.
    page_listens: ({ listener, listening }) => {
      if (listener === "drops" && listening) {
        const error = { code: "source_not_a_folder", message: "no" } as const;
        setTimeout(() => emit("source-drop-refused", { error }));
      }
      return null;
    },
  });
  const shown = render(
    <>
      <LibraryScreen />
      <Toaster />
    </>,
  );
  return { native, shown };
}

test("a page that loads late shows the import that runs and takes up the folder dropped before", async () => {
  const { native, shown } = loadLate();
  await screen.findByText("Harbour");
  await screen.findByText("That cannot be imported");
  expect(native.callsOf("page_listens")).toEqual([
    { listener: "drops", listening: true },
    { listener: "cards", listening: true },
  ]);

  // Once no library is shown, what comes is held for the next library screen.
  shown.unmount();
  await vi.waitFor(() =>
    expect(native.callsOf("page_listens").slice(2)).toEqual([
      { listener: "drops", listening: false },
      { listener: "cards", listening: false },
    ]),
  );
});

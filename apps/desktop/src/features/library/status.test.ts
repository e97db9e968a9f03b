import { expect, test } from "vitest";
import { type LibraryStatus, queryClient } from "@/ipc";
import { enterLibrary, libraryOpening, takeToldBeforeReload, tellAfterReload } from "./status";

test("the library shown takes no edits while another opens, and again once that is refused", async () => {
  const open: LibraryStatus = { kind: "ready", label: "Wedding", opening: 1 };
  queryClient.setQueryData(["library-status"], open);
  let refuse = (_: unknown) => {};
  const switching = enterLibrary(() => new Promise((_, reject) => (refuse = reject)));
  expect(libraryOpening.get()).toBe(true);
  refuse({ code: "library_in_use", message: "This library is open in another Vorlen app." });
  await expect(switching).rejects.toBeDefined();
  expect(libraryOpening.get()).toBe(false);
  expect(queryClient.getQueryData(["library-status"])).toEqual(open);
});

test("what is told before a reload is told once after it", () => {
  tellAfterReload("3 decisions were not saved.");
  tellAfterReload("1 decision was not saved.");
  expect(takeToldBeforeReload()).toEqual([
    "3 decisions were not saved.",
    "1 decision was not saved.",
  ]);
  expect(takeToldBeforeReload()).toEqual([]);
});

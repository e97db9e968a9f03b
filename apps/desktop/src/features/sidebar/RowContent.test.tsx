import { render } from "@testing-library/react";
import { expect, test } from "vitest";
import type { RootListDto } from "@/ipc";
import { RowContent } from "./RowContent";
import { sidebarRows, sidebarState } from "./rows";

const harbour: RootListDto = {
  root_id: "7",
  name: "Harbour",
  label: "Pictures",
  images: "0",
  status: "online",
};

test.each([
  ["a folder whose shoot was removed", harbour, "No photos", "None of the library’s photos"],
  ["a folder in use", { ...harbour, images: "12" }, "12", "12 files of the library"],
  ["a folder moved away", { ...harbour, status: "missing" }, "Missing", "its menu can locate it"],
] as const)("%s says what it holds and why it is listed", (_, folder, note, why) => {
  const rows = sidebarRows({
    state: sidebarState.get(),
    filter: "",
    photoCount: "0",
    shoots: [],
    folders: [folder],
  });
  const { container } = render(
    <>
      {rows.map((row) => (
        <div key={row.key}>
          <RowContent row={row} />
        </div>
      ))}
    </>,
  );
  expect(container.textContent).toContain("Photos imported in place stay here");
  expect(container.textContent).toContain(`Harbour${note}`);
  expect(container.querySelector("[title^='Pictures/Harbour']")?.getAttribute("title")).toContain(
    why,
  );
});

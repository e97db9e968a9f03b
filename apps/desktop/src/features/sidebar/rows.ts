import { matchingShoots } from "@/features/shoots/queries";
import type { RootListDto, ShootDto } from "@/ipc";
import { Preference, record } from "@/preferences";

/**
 * Whether the sidebar and each of its sections are open, and the shoot chosen in it when the window
 * was last on one, which the next start opens on.
 */
export const sidebarState = new Preference(
  "vorlen.sidebar",
  record({ open: true, shoots: true, folders: true, shoot: "" }),
);

export type SidebarState = ReturnType<typeof sidebarState.get>;

export const setOpen = (part: keyof SidebarState, open: boolean) =>
  sidebarState.choose({ ...sidebarState.get(), [part]: open });

export type Row = { key: string } & (
  | { kind: "library"; count: string | undefined }
  | { kind: "section"; section: "shoots" | "folders"; open: boolean }
  | { kind: "shoot"; shoot: ShootDto }
  | { kind: "folder"; folder: RootListDto }
  | { kind: "note"; text: string }
);

/** In rem. */
export const ROW_HEIGHTS = { library: 2, section: 2.5, shoot: 3.25, folder: 1.875, note: 2 };

/** Why the folders are listed, even once no shoot holds their photos. */
export const FOLDERS_NOTE = "Photos imported in place stay here";

interface Contents {
  state: SidebarState;
  filter: string;
  photoCount: string | undefined;
  shoots: ShootDto[] | undefined;
  folders: RootListDto[];
}

function shootRows(shoots: ShootDto[] | undefined, filter: string): Row[] {
  const matches = matchingShoots(shoots ?? [], filter);
  if (matches.length > 0) return matches.map((shoot) => ({ kind: "shoot", key: shoot.id, shoot }));
  const none = filter ? "No shoot has that name" : "No shoots yet";
  return [{ kind: "note", key: "no-shoots", text: shoots ? none : "Loading…" }];
}

export function sidebarRows({ state, filter, photoCount, shoots, folders }: Contents): Row[] {
  const section = (name: "shoots" | "folders", rows: Row[], open = state[name]): Row[] =>
    rows.length > 0
      ? [{ kind: "section", key: name, section: name, open }, ...(open ? rows : [])]
      : [];
  if (filter) return section("shoots", shootRows(shoots, filter), true);
  return [
    { kind: "library", key: "library", count: photoCount },
    ...section("shoots", shootRows(shoots, "")),
    ...section(
      "folders",
      folders.length > 0
        ? [
            { kind: "note", key: "folders-note", text: FOLDERS_NOTE },
            ...folders.map(
              (folder): Row => ({ kind: "folder", key: `folder-${folder.root_id}`, folder }),
            ),
          ]
        : [],
    ),
  ];
}

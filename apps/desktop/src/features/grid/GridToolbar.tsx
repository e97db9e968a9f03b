import { ArrowDownUp, LayoutGrid, List } from "lucide-react";
import { CullFilter } from "@/features/photos/CullFilter";
import { changeView, type GridView, gridView, photos, TILE_SIZES } from "@/features/photos/view";
import { searchedText } from "@/features/search/place";
import { searchSortItems } from "@/features/search/SearchResults";
import { useStore } from "@/lib/store";
import { IconButton, Menu, type MenuGroups, Segmented, Slider } from "@/ui";
import "./GridToolbar.css";

const LAYOUTS = [
  { value: "grid", label: "Grid", content: <LayoutGrid aria-hidden /> },
  { value: "list", label: "List", content: <List aria-hidden /> },
] as const;

function viewMenu(): MenuGroups {
  const view = gridView.get();
  const choice = <Key extends keyof GridView>(label: string, key: Key, value: GridView[Key]) => ({
    label,
    checked: view[key] === value,
    run: () => changeView({ [key]: value }),
  });
  const scored = typeof (photos.current ?? photos.at(0))?.score === "number";
  const byTime = view.sort === "capture";
  const sorts = searchedText()
    ? [searchSortItems(scored)]
    : [
        [
          choice("By capture time", "sort", "capture"),
          choice("By file name", "sort", "filename"),
          scored && choice("By score", "sort", "score"),
          scored && choice("By sharpness", "sort", "sharpness"),
        ],
        [
          choice(byTime ? "Oldest first" : "Ascending", "descending", false),
          choice(byTime ? "Newest first" : "Descending", "descending", true),
        ],
      ];
  return [
    ...sorts,
    [
      choice("Show rejects", "rejects", "show"),
      choice("Dim rejects", "rejects", "dim"),
      choice("Hide rejects", "rejects", "hide"),
    ],
  ];
}

export function GridToolbar() {
  const { layout, tileSize } = useStore(gridView);
  return (
    <div className="grid-toolbar">
      <CullFilter />
      <span className="spacer" />
      {layout === "grid" && (
        <Slider
          label="Tile size"
          {...TILE_SIZES}
          value={tileSize}
          onChange={(size) => changeView({ tileSize: size })}
        />
      )}
      <Menu groups={viewMenu}>
        <IconButton label="Sort and view" icon={ArrowDownUp} />
      </Menu>
      <Segmented
        label="Layout"
        options={LAYOUTS}
        value={layout}
        onChange={(chosen) => changeView({ layout: chosen })}
      />
    </div>
  );
}

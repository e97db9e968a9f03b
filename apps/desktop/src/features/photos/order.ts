import {
  type GridPhotoDto,
  type GridQuery,
  type GridSectionDto,
  type GridSnapshotDto,
  invoke,
  type SearchSort,
} from "@/ipc";
import { range } from "@/lib/numbers";

export const IDS_A_PAGE = 500;

/** Which photos to list. A search has a sort of its own. */
export type ListQuery = GridQuery & { search?: { text: string; sort: SearchSort } };

/** Where a snapshot's photos come from. Once the catalog has changed, its calls may be refused. */
export interface Order {
  readonly info: GridSnapshotDto;
  /** Its photos are still being counted: `info.count` stands in, and `ids` reaches past it. */
  readonly counting?: boolean;
  ids(offset: number, limit: number): Promise<string[]>;
  rows(offset: number, limit: number): Promise<GridPhotoDto[]>;
  sections(): Promise<GridSectionDto[]>;
  /** Where a photo is, or else the nearest photo to where it was. */
  resolve(id: string, oldPosition?: number): Promise<number | undefined>;
}

/** The photos of a shoot or of the library, as the native side has laid them out. */
export async function gridOrder(query: GridQuery): Promise<Order> {
  const info = await invoke("catalog_grid_prepare", { query });
  const { token } = info;
  const indexPage = (offset: number, limit: number) =>
    invoke("catalog_grid_index_page", { request: { token, offset, limit } });
  return {
    info,
    ids: async (offset, limit) => (await indexPage(offset, limit)).ids,
    rows: (offset, limit) => invoke("catalog_grid_window", { request: { token, offset, limit } }),
    async sections() {
      const numbers = range(0, Math.ceil(Number(info.section_count) / IDS_A_PAGE) - 1);
      const pages = await Promise.all(
        numbers.map((page) => indexPage(page * IDS_A_PAGE, IDS_A_PAGE)),
      );
      return pages.flatMap((page) => page.sections);
    },
    async resolve(id, oldPosition) {
      const request = { token, id, old_position: oldPosition?.toString() ?? null };
      const { position } = await invoke("catalog_grid_resolve", { request });
      return position === null ? undefined : Number(position);
    },
  };
}

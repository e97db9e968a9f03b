import { Aperture, Camera, FileImage, Folder, type LucideIcon, Rows3 } from "lucide-react";
import { ACTIONS, type ActionName, isOffered, keysOf, runAction } from "@/actions";
import { goToShoot } from "@/features/library/navigation";
import { photos, selection } from "@/features/photos/view";
import { matchingShoots, shootDay } from "@/features/shoots/queries";
import type { ActionId, SearchSuggestions, ShootDto } from "@/ipc";
import { dotted, plural } from "@/lib/format";
import { report } from "@/reporting";
import { goToSearch } from "./place";

const MOST_LISTED = 5;

/** One line of the command menu. */
export interface Entry {
  id: string;
  label: string;
  icon?: LucideIcon;
  detail?: string;
  keys?: readonly string[];
  run(): void;
}

function reportChosen(action_id: ActionId) {
  report.event({ name: "command_menu_chosen", action_id, entry_point: "command_menu" });
}

/** The actions of the menu, some with the name under which they are reported. */
const COMMANDS: [ActionName, ActionId?][] = [
  ["header.continue", "continue"],
  ["sidebar.import", "import"],
  ["header.handoff", "handoff"],
  ["sidebar.newShoot", "new-shoot"],
  ["go-library", "go-library"],
  ["go-shoot", "go-shoot"],
  ["history.back", "back"],
  ["history.forward", "forward"],
  ["cull.resetDetails", "cull.resetDetails"],
  ["app.settings", "settings"],
  ["app.shortcuts"],
  ["send-feedback"],
  ["library.switch"],
  ["import.resume"],
  ["handoff.resume"],
  ["import.card"],
  ["import.eject"],
  ["folder.locate"],
];

const holds = (name: string, text: string) =>
  name.toLowerCase().includes(text.trim().toLowerCase());

export function commandEntries(text: string): Entry[] {
  return COMMANDS.filter(([name]) => isOffered(name) && holds(ACTIONS[name].label, text)).map(
    ([name, reported]) => ({
      id: name,
      label: ACTIONS[name].label,
      keys: keysOf(name),
      run() {
        if (reported) reportChosen(reported);
        runAction(name, "command_menu");
      },
    }),
  );
}

const plainName = (text: string) =>
  text
    .trim()
    .replace(/(…|\.\.\.)$/, "")
    .toLowerCase();

/**
 * The menu's groups in the order shown, the first entry of the first group being what Return runs:
 * a command typed by its whole name comes before the search for those words.
 */
export function inOrder<Groups extends { Photos: Entry[]; Commands: Entry[] }>(
  groups: Groups,
  text: string,
): Record<string, Entry[]> {
  const { Commands, ...rest } = groups;
  const named = Commands.find((entry) => plainName(entry.label) === plainName(text));
  if (!named || !text.trim()) return groups;
  return { Commands: [named, ...Commands.filter((entry) => entry !== named)], ...rest };
}

// By the characters of the name, as the catalog lists the shoots that it suggests.
const byName = (a: ShootDto, b: ShootDto) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

/**
 * The shoots whose names hold the text, in the order of their names. Without text, the shoots
 * last worked on, as the sidebar lists them.
 */
export function shootEntries(shoots: ShootDto[], text: string): Entry[] {
  const matches = matchingShoots(shoots, text);
  if (text.trim()) matches.sort(byName);
  return matches.slice(0, MOST_LISTED).map((shoot) => ({
    id: shoot.id,
    label: shoot.name,
    icon: Folder,
    detail: dotted(shootDay(shoot), plural(shoot.photo_count, "photo")),
    run() {
      reportChosen("go_shoot_result");
      report.event({ name: "search_suggestion_chosen", filter_kind: "shoot" });
      goToShoot(shoot.id);
    },
  }));
}

/** The scenes of the grid that is open. */
export function sectionEntries(text: string): Entry[] {
  return (photos.snapshot?.sections ?? [])
    .filter(({ name, scene_uid }) => scene_uid && text.trim() && holds(name ?? "", text))
    .slice(0, MOST_LISTED)
    .map(({ id, name, first, count }) => ({
      id,
      label: name ?? "",
      icon: Rows3,
      detail: plural(count, "photo"),
      run() {
        reportChosen("go-section");
        selection.only(Number(first));
      },
    }));
}

const quoted = (name: string) => `"${name.replace(/["\\]/g, "\\$&")}"`;

export function suggestionEntries({ filenames, cameras, lenses }: SearchSuggestions): Entry[] {
  const entry = (field: string, icon: LucideIcon, label: string): Entry => ({
    id: `${field}:${label}`,
    label,
    icon,
    run: () => goToSearch(`${field}:${quoted(label)}`),
  });
  return [
    ...filenames.map(({ logical_id, filename, missing }) => ({
      ...entry("file", FileImage, filename),
      id: logical_id,
      detail: missing ? "Missing" : undefined,
    })),
    ...[...new Set(cameras)].map((name) => entry("camera", Camera, name)),
    ...[...new Set(lenses)].map((name) => entry("lens", Aperture, name)),
  ];
}

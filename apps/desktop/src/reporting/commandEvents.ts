import type { Commands, EventInput } from "@/ipc/bindings";
import { countBucket, report } from "./report";
import { settingChanged } from "./settings";

type Name = keyof Commands;
type Rule<N extends Name> =
  | EventInput
  | ((result: Commands[N]["result"], args: Commands[N]["args"]) => EventInput | false | null);

/** The events that say no more than that a command succeeded. */
const RULES: { [N in Name]?: Rule<N> } = {
  library_create: { name: "library_created" },
  library_open: { name: "library_opened" },
  library_retry: { name: "library_opened" },
  catalog_remove_root: { name: "root_removed" },
  catalog_refresh_root: { name: "root_refreshed" },
  catalog_locate_folder: (found) => found && { name: "photo_relinked" },
  catalog_locate_original: (found) => found && { name: "photo_relinked" },
  import_plan_source: ({ cancelled }) => !cancelled && { name: "import_planned" },
  import_report: (_, { request }) => request.offset === 0 && { name: "import_report_viewed" },
  shoots_create: { name: "shoot_created" },
  shoots_rename: ({ changed }) => changed && { name: "shoot_renamed" },
  shoots_remove: { name: "shoot_removed" },
  shoots_set_skipped: ({ changed }, { request }) =>
    changed && { name: "shoot_skipped_toggled", enabled: request.skipped },
  catalog_set_shoot_details: ({ changed }) => changed && { name: "shoot_details_changed" },
  catalog_grid_rename_scene: ({ changed }) => changed && { name: "scene_renamed" },
  catalog_grid_set_cover: ({ changed }) => changed && { name: "cover_set" },
  catalog_grid_add_to_shoot: ({ changed }, { request }) =>
    changed && {
      name: "photos_added_to_shoot",
      count_bucket: countBucket(request.image_ids.length),
    },
  catalog_grid_move_to_shoot: ({ changed }, { request }) =>
    changed && {
      name: "photos_moved_to_shoot",
      count_bucket: countBucket(request.image_ids.length),
    },
  catalog_grid_rotate: { name: "photo_rotated" },
  catalog_grid_remove: { name: "photo_removed" },
  catalog_grid_trash: ({ photos }) =>
    photos.some((photo) => !photo.failed) && { name: "photo_trashed" },
  catalog_reveal_image: { name: "photo_revealed" },
  catalog_cull_undo: ({ action }) => action === "cull" && { name: "cull_decision_undone" },
  catalog_cull_redo: ({ action }) => action === "cull" && { name: "cull_decision_redone" },
  catalog_burst_suggest: (frame) => frame !== null && { name: "burst_suggestion_shown" },
  handoff_restore: { name: "handoff_restored" },
  handoff_resume: { name: "handoff_resumed" },
  import_eject_card: (result) => result === "ejected" && { name: "card_ejected" },
  handoff_save_preset: { name: "preset_saved" },
  settings_set_auto_advance: (enabled) => ({ name: "auto_advance_toggled", enabled }),
  settings_set_auto_open_cards: (enabled) => settingChanged("autoOpenCards", enabled),
  settings_set_backup_enabled: (enabled) => settingChanged("backupEnabled", enabled),
  settings_set_copy_other: (enabled) => settingChanged("copyOther", enabled),
  settings_set_eject_when_verified: (enabled) => settingChanged("ejectWhenVerified", enabled),
  settings_set_import_layout: settingChanged("importLayout", true),
  settings_choose_backup_location: (chosen) => chosen && settingChanged("backupLocation", true),
  settings_choose_new_shoots_location: (chosen) =>
    chosen && settingChanged("newShootsLocation", true),
  settings_clear_preview_cache: { name: "preview_cache_cleared" },
};

/** Reports what a command's success stands for, if anything. */
export function reportCommand<N extends Name>(
  name: N,
  args: Commands[N]["args"],
  result: Commands[N]["result"],
) {
  const rule: Rule<N> | undefined = RULES[name];
  const event = typeof rule === "function" ? rule(result, args) : rule;
  if (event) report.event(event);
}

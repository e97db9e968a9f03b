/*
 * Declares the word lists from which event keys take their values. NAMED_ENUM takes the written
 * names from the enumerators; NAMED_ENUM_AS pairs each enumerator with its text, which allows
 * dots, hyphens, camel case, leading digits and keywords. The written name is what goes into
 * reports and bindings, so changing it changes the data, whereas an enumerator with its own text
 * can be renamed alone. Reading matches case exactly and refuses a name outside the list. Several
 * lists share enumerators such as folder, which their separate scopes allow.
 */
#pragma once

#include "base/named_enum.h"

// The closed sets of names that reports are made of, so that none can hold free text.
namespace vorlen::telemetry {

// The commands whose failures are reported.
NAMED_ENUM(
    Command, content_snapshot, content_interact, content_action, sample_activity, sample_status,
    sample_offer, sample_start, sample_cancel, sample_remove, guides_state_get, guides_state_update,
    guides_library_facts, account_snapshot, account_action, account_copy_sign_in_link,
    companion_snapshot, companion_request_visible, companion_request_snapshot,
    companion_account_deletion, companion_connect, companion_cancel_connect, companion_consent,
    companion_start, companion_status, companion_estimate, companion_change_option, companion_stop,
    phone_placement_snapshot, phone_placement_later, phone_placement_start,
    phone_placement_keep_full_res, card_decisions_waiting, card_decisions_clear,
    telemetry_update_privacy, telemetry_reset_install_id, telemetry_set_consent, auth_handler_offer,
    auth_handler_answer, catalog_first_page, catalog_grid_prepare, catalog_grid_index_page,
    catalog_grid_window, catalog_grid_add_to_shoot, catalog_grid_move_to_shoot, catalog_grid_rotate,
    catalog_grid_remove_preview, catalog_grid_trash_preview, catalog_grid_remove,
    catalog_grid_trash, catalog_grid_set_cover, catalog_grid_rename_scene, catalog_grid_resolve,
    catalog_burst_list, catalog_burst_rebuild, catalog_burst_suggest, catalog_burst_choose,
    catalog_grid_timeline, cull_pass_start, cull_pass_active, cull_pass_visible_ids,
    cull_pass_unvisited_ids, cull_pass_visit, cull_pass_refresh, cull_pass_include_new,
    cull_pass_check, cull_pass_finish, cull_pass_cancel, cull_activity_ping, cull_activity_stop,
    settings_auto_advance, settings_set_auto_advance, settings_cull_after_import_get,
    settings_cull_after_import_set, catalog_image_details, catalog_selection_details,
    catalog_next_page, catalog_filter_by_cull, catalog_count_by_cull, catalog_search_prepare,
    catalog_search_retry, catalog_search_suggestions, catalog_search_grid_page,
    catalog_search_exact_count, catalog_search_grid_window, catalog_search, catalog_search_count,
    catalog_preview_path, catalog_list_roots, catalog_locate_folder, catalog_locate_original,
    catalog_shoot_roots, catalog_refresh_root, catalog_remove_root, import_start,
    handoff_pick_package, handoff_confirm_destinations, handoff_selects_default,
    handoff_reset_consent, handoff_discard_destination, handoff_prepare, handoff_list_presets,
    handoff_save_preset, handoff_start, handoff_status, handoff_cancel, handoff_report,
    handoff_reveal, handoff_restore, handoff_resume, import_cancel, import_resume, import_discard,
    import_pick_source, import_plan_source, import_discard_source, import_start_source,
    import_read_dates, import_cancel_dates, import_day_groups, import_status, import_report,
    import_report_reveal, import_eject_card, import_running, shoots_list_page, shoots_cull_facts,
    shoots_create, shoots_rename, shoots_set_skipped, shoots_reveal, shoots_copy_path,
    shoots_remove, import_propose_shoots, catalog_grid_page, catalog_set_shoot_details,
    catalog_set_cull, catalog_cull_availability, catalog_cull_undo, catalog_cull_redo,
    catalog_cull_take_unwritten_again, tile_cancel, preview_cancel, preview_check_original,
    deep_link_ready, ui_preferences_get, ui_preferences_import, ui_preferences_set, appearance_get,
    appearance_set, library_status, library_choose_folder, library_default_folder, library_create,
    library_open, library_retry, settings_new_shoots_location, settings_choose_new_shoots_location,
    settings_first_copy_location, settings_use_first_copy_location, settings_import_layout,
    settings_set_import_layout, catalog_reveal_image, settings_preview_cache_size,
    settings_clear_preview_cache, settings_set_raw_first, settings_day_boundary_hour,
    settings_set_day_boundary_hour, settings_auto_open_cards, settings_set_auto_open_cards,
    settings_import_copy_options, settings_set_copy_other, settings_set_eject_when_verified,
    settings_set_backup_enabled, settings_choose_backup_location, update_status, update_download,
    update_install, update_check, update_channel_get, update_channel_prompt, update_channel_set,
    handoff_take_edited_originals, catalog_grid_move_preview, handoff_discard_plan,
    handoff_unfinished, library_remembered_paths_notice, library_upgrading, import_card_again);

// What the user did, and where.
NAMED_ENUM_AS(
    ActionId, (send_feedback, "send-feedback"), (sidebar_toggle, "sidebar.toggle"),
    (sidebar_filter, "sidebar.filter"), (sidebar_import, "sidebar.import"),
    (sidebar_new_shoot, "sidebar.newShoot"), (sidebar_next, "sidebar.next"),
    (sidebar_prev, "sidebar.prev"), (sidebar_first, "sidebar.first"),
    (sidebar_last, "sidebar.last"), (sidebar_expand, "sidebar.expand"),
    (sidebar_collapse, "sidebar.collapse"), (sidebar_open, "sidebar.open"),
    (sidebar_rename, "sidebar.rename"), (sidebar_menu, "sidebar.menu"),
    (titlebar_next, "titlebar.next"), (titlebar_prev, "titlebar.prev"),
    (titlebar_first, "titlebar.first"), (titlebar_last, "titlebar.last"),
    (actionbar_next, "actionbar.next"), (actionbar_prev, "actionbar.prev"),
    (actionbar_first, "actionbar.first"), (actionbar_last, "actionbar.last"),
    (selection_invert, "selection.invert"), (handoff_gallery, "handoff.gallery"),
    (shoot_move, "shoot.move"), (photo_rotate_left, "photo.rotateLeft"),
    (photo_rotate_right, "photo.rotateRight"), (file_reveal, "file.reveal"),
    (file_trash, "file.trash"), (header_rename, "header.rename"),
    (header_continue, "header.continue"), (header_handoff, "header.handoff"),
    (handoff_photo, "handoff.photo"), (history_back, "history.back"),
    (history_forward, "history.forward"), (details_toggle, "details.toggle"),
    (grid_extend_left, "grid.extendLeft"), (grid_extend_right, "grid.extendRight"),
    (grid_extend_up, "grid.extendUp"), (grid_extend_down, "grid.extendDown"),
    (grid_first, "grid.first"), (grid_last, "grid.last"), (grid_page_up, "grid.pageUp"),
    (grid_page_down, "grid.pageDown"), (grid_tiles_larger, "grid.tilesLarger"),
    (grid_tiles_smaller, "grid.tilesSmaller"), (cull_pick, "cull.pick"), (cull_maybe, "cull.maybe"),
    (cull_reject, "cull.reject"), (cull_unflagged, "cull.unflagged"),
    (cull_toggle_auto_advance, "cull.toggleAutoAdvance"),
    (cull_toggle_keep_raw, "cull.toggleKeepRaw"), (nav_prev, "nav.prev"), (nav_next, "nav.next"),
    (nav_up, "nav.up"), (nav_down, "nav.down"), (loupe_pan_up, "loupe.pan.up"),
    (loupe_pan_down, "loupe.pan.down"), (loupe_zoom_toggle, "loupe.zoomToggle"),
    (loupe_pan_left, "loupe.pan.left"), (loupe_pan_right, "loupe.pan.right"),
    (loupe_fit, "loupe.fit"), (loupe_zoom_in, "loupe.zoomIn"), (loupe_zoom_out, "loupe.zoomOut"),
    (compare_swap, "compare.swap"), (view_toggle_raw, "view.toggleRaw"),
    (view_toggle_exif, "view.toggleExif"), (cull_more_details, "cull.moreDetails"),
    (cull_move_details, "cull.moveDetails"), (cull_reset_details, "cull.resetDetails"),
    (view_toggle_closeups, "view.toggleCloseups"), (view_toggle_exposure, "view.toggleExposure"),
    (view_toggle_status_bar, "view.toggleStatusBar"), (view_quickview, "view.quickview"),
    (view_detail, "view.detail"), (view_compare, "view.compare"),
    (tag_quick_panel, "tag.quickPanel"), (shoot_add, "shoot.add"), (select_all, "select.all"),
    (delete_, "delete"), (app_cmd_palette, "app.cmdPalette"), (app_undo, "app.undo"),
    (app_redo, "app.redo"), (app_escape, "app.escape"), (app_settings, "app.settings"),
    (app_shortcuts, "app.shortcuts"), (import, "import"), (new_shoot, "new-shoot"),
    (settings, "settings"), (continue_, "continue"), (handoff, "handoff"),
    (go_library, "go-library"), (go_shoot, "go-shoot"), (go_section, "go-section"), (back, "back"),
    (forward, "forward"), (tag_recent, "tag.recent"), (go_shoot_result, "go_shoot_result"));
// search and shoot say which screen it was, not what was searched for or which shoot was open.
NAMED_ENUM(Screen, welcome, library, shoot, cull, compare, search, settings, account, guides);
// auto_ carries an underscore because auto is a keyword in C++.
NAMED_ENUM(EntryPoint, button, shortcut, menu, command_menu, toolbar, context_menu, drag, deep_link,
           auto_);
// search_completed carries a list of these. validate drops repeats and keeps the order, so tag,
// cull, tag becomes tag, cull; without repeats a list cannot exceed the eight names.
NAMED_ENUM(FilterKind, cull, rating, tag, format, date, shoot, root, offline);
// number_key_hint stands for the hint alone; the digit that was typed has no place in this list.
NAMED_ENUM(LoupeShortcutAction, first, last, page_up, page_down, filter_all, filter_picks,
           filter_maybe, filter_rejects, filter_undecided, number_key_hint, burst_prev, burst_next,
           burst_toggle);
// Tells a loupe opened from the grid from one opened in a cull pass.
NAMED_ENUM(LoupeFrom, grid, pass);
// Shares menu and command_menu with EntryPoint but is a type of its own, so that toast is allowed
// here and drag is not.
NAMED_ENUM(FeedbackEntryPoint, menu, command_menu, toast);
// A session sends one of the two, because app_opened goes out once: consent given later in the
// session does not add to a launch already reported.
NAMED_ENUM(AppOpenTrigger, launch, consent);

// Settings
NAMED_ENUM_AS(Setting, (handoff_folder_consent, "handoffFolderConsent"),
              (grid_decision_bar, "gridDecisionBar"), (auto_open_cards, "autoOpenCards"),
              (backup_enabled, "backupEnabled"), (copy_other, "copyOther"),
              (eject_when_verified, "ejectWhenVerified"), (backup_location, "backupLocation"),
              (day_boundary, "dayBoundary"), (import_layout, "importLayout"),
              (new_shoots_location, "newShootsLocation"), (raw_pairs, "rawPairs"),
              (new_shoot_start, "newShootStart"), (split_raw_jpg, "splitRawJpg"),
              (name_collision, "nameCollision"), (rejects, "rejects"), (show_first, "showFirst"),
              (auto_advance, "autoAdvance"), (layout, "layout"), (filenames, "filenames"),
              (ai_scores, "aiScores"), (appearance, "appearance"), (warmth, "warmth"),
              (interface_size, "interfaceSize"), (single_key_shortcuts, "singleKeyShortcuts"),
              (scoring, "scoring"), (faces, "faces"), (cloud_descriptions, "cloudDescriptions"),
              (cloud_similar, "cloudSimilar"), (cloud_cull_words, "cloudCullWords"),
              (cloud_people, "cloudPeople"), (analytics, "analytics"),
              (error_reports, "errorReports"), (timings, "timings"), (cache_clear, "cacheClear"),
              (cache_limit, "cacheLimit"), (cache_location, "cacheLocation"));
// One list serves many settings, so the type alone does not tie a value to its setting. The sizes
// have a prefix because an identifier cannot start with a digit; size_150 is written as the text
// "150", not as a number.
NAMED_ENUM_AS(SettingValue, (on, "on"), (off, "off"), (size_100, "100"), (size_115, "115"),
              (size_130, "130"), (size_150, "150"), (cool, "cool"), (neutral, "neutral"),
              (warm, "warm"), (system, "system"), (light, "light"), (dark, "dark"), (show, "show"),
              (dim, "dim"), (hide, "hide"), (raw, "raw"), (jpg, "jpg"), (grid, "grid"),
              (list, "list"), (ask, "ask"), (skip, "skip"), (keep_both, "keep_both"),
              (stable, "stable"), (beta, "beta"));
// The same three switches are also in Setting, but written differently there: error_reports here
// is "errorReports" in that list.
NAMED_ENUM(PrivacySwitch, analytics, error_reports, timings);
// SettingValue has stable and beta too; this type admits nothing else.
NAMED_ENUM(TelemetryUpdateChannel, stable, beta);

// Timings and jobs
NAMED_ENUM(TaskKind, tile_generate, app_start, library_open, import, import_first_thumbnail,
           preview_generate, loupe_open, cull_decision, cull_advance, cull_pass, import_to_cull,
           finish, handoff, search, grid_scroll, update_download, upgrade_convert, job_wait,
           job_recover, job_resume);
// cancelled is kept apart from failed, so a task that was called off does not count as a failure.
NAMED_ENUM(TelemetryOutcome, completed, failed, cancelled);
// The rate has to suit the task in a task_histogram: preview_generate passes with one_in_50, while
// cull_decision is refused with all.
NAMED_ENUM(SampleRate, all, one_in_20, one_in_50);
// Used in the timing of app_start. A stage needs its stage_ms: config with 1 ms passes, config
// alone is refused.
NAMED_ENUM(StartupStage, config, library_open, first_page);
// new_ has its underscore because new is a keyword; an adopted job is told apart from one started
// afresh.
NAMED_ENUM(JobStartReason, new_, adopted);
// first is the zero value, so an attempt with no reason set reads as a first one.
NAMED_ENUM(AttemptReason, first, resume, restart_recovery);
// A pause ends an attempt, so a job that is paused and resumed has more than one. The two pauses
// are separate names to show whether the user asked for it.
NAMED_ENUM(AttemptEndReason, finished, paused_by_user, paused_by_system, app_quit, superseded,
           interrupted);

// Importing, culling and handing off
NAMED_ENUM(FormatKind, raw, jpeg, heif, other);
// drag is a way of choosing the source, so it stands beside card and folder and not as a detail of
// either.
NAMED_ENUM(SourceKind, card, folder, drag);
// A target that is neither a folder nor an app is reported as other, without saying what it was.
NAMED_ENUM(TargetKind, folder, app, other);
// Read it together with CullAutostartReason: started goes with eligible, and for the rest the
// reason names the rule that stood in the way.
NAMED_ENUM(CullAutostartOutcome, started, offered, none);
// The number of new photos decides two of these: 0 is no_new_photos, 1 to 4 is few_photos, and 5
// gets past both.
NAMED_ENUM(CullAutostartReason, eligible, setting_off, no_new_photos, already_culled, facts_failed,
           few_photos, pass_held, busy, timeout);
// The docs and the interface speak of auto; the underscore is needed only because of the keyword.
NAMED_ENUM(CullPassSource, auto_, offered, manual);
// The toast here is where the setting was changed. A pass started from a toast is offered in
// CullPassSource.
NAMED_ENUM(CullAfterImportSource, settings, toast);
// The reader also takes {"manual": {}} for manual and writes it back as the bare name.
NAMED_ENUM(BurstChoice, suggestion, manual, none);
// shown tells of the notice itself, the other names of what was done about it.
NAMED_ENUM(UnsavedDecisionAction, shown, retried, dismissed, quit_anyway, kept_open);
// Says where the notice appeared; the same word grid in LoupeFrom and SettingValue has nothing to
// do with it.
NAMED_ENUM(UnsavedDecisionSurface, grid, quit);

// What fails out of the sight of the interface
NAMED_ENUM(Protocol, image, tile);
// For failures. StartupStage, which also begins with config and library_open, is for timings, and
// the two lists part after that.
NAMED_ENUM(Stage, config, library_open, protocols, services, window);
NAMED_ENUM(ServiceKind, card_watch, pairing_repair, preview_pipeline, updater, deep_link_dispatch,
           auth_relay, companion_credential, sample_library, phone_placement);
// A worker stopped for taking too long is timeout even though a signal ended it, and the signal is
// still reported beside the class. An exit code such as 77 is nonzero.
NAMED_ENUM(ExitClass, ok, signal, nonzero, timeout);
// Belongs to a worker that ended badly: validate refuses backoff beside an expected exit of class
// ok.
NAMED_ENUM(RestartOutcome, backoff, next_request);
// Part of LibraryOpenFailure; retry is separate from manual, so repeated tries at one library can
// be told from fresh ones.
NAMED_ENUM(LibraryOpenSite, launch, manual, retry);
// other comes first and is therefore the default when neither of the two named causes is set.
NAMED_ENUM(LibraryOpenSubreason, other, library_folder_missing, volume_unmounted);
NAMED_ENUM(HolderKind, vorlen_2, vorlen_1_3, unknown);
// Says what a volume is used for, so a report needs neither its name nor its path.
NAMED_ENUM(VolumeRole, library, preview_cache, import_destination, backup);
// There is no name for a lease that was free at once; each of these tells of one that was held.
NAMED_ENUM(LeaseOutcome, waited, opened_read_only, gave_up);

// Guides, messages and the sample pack
NAMED_ENUM(GuideId, start_import, cull_first_pass, burst_review, handoff_first, search_cmdk,
           sample_tour);
NAMED_ENUM(GuideSurface, hint, spotlight, beacon, checklist);
// Comes last in guide_dismissed, after the guide and a number. The number has to suit the guide:
// 10 is refused for sample_tour.
NAMED_ENUM(GuideDismissReason, close, esc, tips_off, spotlight_outside);
NAMED_ENUM(ChecklistItem, import, cull, handoff);
// A KnownMessage is asked for id and kind together, so a notice reported as a changelog is
// refused.
NAMED_ENUM(MessageKind, whats_new, notice, changelog);
// content_failed receives this and nothing else, so the step is all that a report can say about
// the failure.
NAMED_ENUM(ContentStep, fetch, parse, cache, verify);
// The action limits the reason: disk passes with download_failed and is refused with added.
NAMED_ENUM(SampleLibraryAction, added, removed, download_failed);
// From network on, the names follow the pack on its way: request, answer, check, storage,
// ownership and import.
NAMED_ENUM(SampleLibraryReason, offline, metered, disk, existing_library, cancelled, network,
           server, verify, storage, in_use, import);

// The account and the phone companion
NAMED_ENUM(SignInIntent, sign_in, reauth);
// superseded and signed_out keep cancellations that the user did not ask for directly apart from
// user.
NAMED_ENUM(CancelReason, user, superseded, signed_out);
// unexpected takes what fits none of the other names, so no error text has to be sent.
NAMED_ENUM(SignInError, timed_out, could_not_complete, network, store_failed, unexpected);
// Tells which of two schemes was used without giving the scheme itself.
NAMED_ENUM(AuthScheme, primary, fallback);
NAMED_ENUM(IdentityRejection, environment_mismatch, invalid_response);
// Includes success, unlike SignInError. cancelled, timed_out and account_mismatch are separate, so
// counting failed alone does not give every sign-in that came to nothing.
NAMED_ENUM(CompanionCloudSignInOutcome, connected, cancelled, timed_out, account_mismatch, failed);
NAMED_ENUM(CompanionPullStopReason, unresolved_limit, whole_call);
// The first four name the part where the error arose; invalid_state, rejected and signed_out say
// why the step could not go ahead.
NAMED_ENUM(CompanionStepFailureReason, catalog_error, sync_error, preview_error, source_error,
           invalid_state, rejected, signed_out);

}  // namespace vorlen::telemetry

#include "native/import/import_area.h"

#include "import/copy/run.h"
#include "import/sources/kinds.h"
#include "native/bridge/reporting.h"
#include "native/browse/previews/image_protocol.h"
#include "native/import/cards/card_watch.h"
#include "native/import/cards/eject.h"
#include "native/import/copy/settings_commands.h"
#include "native/import/jobs/import_jobs.h"
#include "native/import/jobs/job_commands.h"
#include "native/import/jobs/report_commands.h"
#include "native/import/jobs/shell_env.h"
#include "native/import/previews/partly_read.h"
#include "native/import/previews/preview_pipeline.h"
#include "native/import/roots/locate_commands.h"
#include "native/import/roots/reconnect.h"
#include "native/import/roots/root_commands.h"
#include "native/import/sources/date_commands.h"
#include "native/import/sources/date_scans.h"
#include "native/import/sources/proposal_command.h"
#include "native/import/sources/source_commands.h"
#include "native/import/sources/source_state.h"
#include "native/import/sources/start_command.h"
#include "native/import/upkeep/identity_check.h"
#include "native/import/upkeep/pair_repair.h"
#include "native/library/catalog_revision.h"
#include "native/library/lifecycle/library_state.h"
#include "native/platform/volumes.h"
#include "native/telemetry/performance.h"

namespace vorlen::import_ipc {
namespace {

using library::CatalogState;

void settings_set_raw_first(PreviewPipeline& pipeline, bool enabled) {
  pipeline.set_raw_first(enabled);
}

preview::Completion time_preview(std::string_view path) {
  using namespace telemetry;
  const auto scope = std::make_shared<performance::Scope>(TaskKind::preview_generate);
  const bool is_jpeg = import::photo_format_of(path) == import::ImageFormat::jpeg;
  scope->span.format_kind = is_jpeg ? FormatKind::jpeg : FormatKind::raw;
  return [scope](bool succeeded, bool cancelled) {
    if (cancelled) return scope->finish(TelemetryOutcome::cancelled);
    scope->finish(succeeded ? TelemetryOutcome::completed : TelemetryOutcome::failed);
  };
}

void leave_library(App& app, library::Leaving why) {
  app.state<ImportJobs>().reset();
  auto& pipeline = app.state<PreviewPipeline>();
  why == library::Leaving::for_quit ? pipeline.shut_down() : pipeline.leave_library();
}

// The temporary files of discarded copies whose drive was away when they were discarded.
void sweep_temps(App& app) {
  (void)reported::spawn_detached("temp-sweep", std::nullopt, [&app] {
    ShellEnv env(app);
    import::copy::sweep_discarded_temps(env);
  });
}

void resume_background(App& app) {
  app.state<identity_check::IdentityWorker>().start();
  if (!app.state<CatalogState>().lease()) return;
  sweep_temps(app);
  app.state<PreviewPipeline>().start_upgrades();
  app.state<PreviewPipeline>().start_resume();
  pair_repair::start(app);
}

}  // namespace

void add_commands(bridge::CommandTable& table) {
  // Before the start, which reads the backup switch's lane.
  add_copy_settings_commands(table);
  add_source_commands(table);
  add_date_commands(table);
  add_start_command(table);
  add_job_commands(table);
  add_proposal_command(table);
  add_report_commands(table);
  card_watch::add_events(table);
  eject_ipc::add_commands(table);
  ipc::add_root_commands(table);
  ipc::add_locate_commands(table);
  ipc::add_reconnect_events(table);
  COMMAND(table, sync, settings_set_raw_first, "enabled");
  table.document("settings_set_raw_first",
                 "Enables background RAW upgrades only while RAW first is selected.");
}

void add_states(App& app) {
  app.add_state<ImportJobs>();
  app.add_state<SourceState>(app.clock());
  app.add_state<DateScans>(app.clock());
  app.add_state<card_watch::CardWatch>(app);
  app.add_state<ipc::FolderReconnect>(app);
  app.add_state<PreviewPipeline>(app);
  app.add_state<identity_check::IdentityWorker>(app);
}

void set_up(App& app) {
  app.state<PreviewPipeline>().queue().set_observer(time_preview);
  app.state<image_protocol::ImageProtocolState>().set_observer(time_preview);

  auto& catalog = app.state<CatalogState>();
  catalog.on_leaving.add(std::bind_front(leave_library, std::ref(app)));
  // The table may have been filled from the old library while that was being left.
  catalog.on_opened.add([&app] { app.state<ImportJobs>().reset(); });
  app.state<library::LibraryState>().on_resume_background.add([&app] { resume_background(app); });
  const auto report_as = [&app](import::ProblemKind kind) {
    return [&app, kind](const std::vector<std::string>& uids) {
      ShellEnv env(app);
      for (const JobProgress& told : app.state<ImportJobs>().note_preview_problem(env, uids, kind))
        app.emit(told);
    };
  };
  auto& previews = app.state<PreviewPipeline>();
  previews.on_undecodable.add(report_as(import::ProblemKind::no_preview));
  // Marked before the report tells of it, so that whoever reads the report finds the mark.
  previews.on_damaged.add(std::bind_front(mark_partly_read, std::ref(app)));
  previews.on_damaged.add(report_as(import::ProblemKind::partly_read));
  // A photo shown before its first preview was made has it made on demand.
  app.state<image_protocol::ImageProtocolState>().set_on_partly_read(
      [&app](std::string_view uid) { mark_partly_read(app, {std::string(uid)}); });
  app.state<image_protocol::ImageProtocolState>().set_on_upgrade_queued(
      [&app] { (void)app.state<PreviewPipeline>().start_upgrades(); });
  // A folder whose drive answered only once the opening had gone on is opened by itself, and the
  // page, which took it as not answering, reads again where the photos are.
  // So are the first previews that waited for its drive.
  catalog.roots().on_opened_late([&app] {
    library::publish_catalog_changed(app);
    app.state<PreviewPipeline>().wake_kept_aside();
  });
  catalog.roots().on_opened_again([&app] { app.state<PreviewPipeline>().wake_kept_aside(); });
  auto& folders = app.state<ipc::FolderReconnect>();
  app.state<card_watch::CardWatch>().looked.add(
      std::bind_front(&ipc::FolderReconnect::look, &folders));
  if (const std::shared_ptr<platform::Volumes> volumes = app.platform().volumes) {
    volumes->on_unmount_asked(std::bind_front(&ipc::FolderReconnect::unmount_asked, &folders));
    // A card that the desktop is asked to unmount is let go, whatever its sheet was showing.
    volumes->on_unmount_asked(
        std::bind_front(&card_watch::CardWatch::let_go, &app.state<card_watch::CardWatch>()));
  }
  app.state<card_watch::CardWatch>().start();
}

}  // namespace vorlen::import_ipc

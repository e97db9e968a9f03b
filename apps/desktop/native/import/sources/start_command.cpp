/*
 * Turns a token that the interface holds into an import job. The token is reserved, its folder
 * verified and the grouping resolved before the job table is asked for a job, and the callback
 * given to it prepares either a copy or an import in place. Each of these steps can refuse, and a
 * refusal returns before the reservation is committed.
 */
#include "native/import/sources/start_command.h"

#include "native/import/copy/prepare_copy.h"
#include "native/import/jobs/import_jobs.h"
#include "native/import/jobs/shell_env.h"
#include "native/import/sources/source_state.h"
#include "native/import/sources/start_grouping.h"
#include "native/import/sources/start_in_place.h"

namespace vorlen::import_ipc {
namespace {

NAMED_ENUM(StartModeDto, in_place, copy);

struct StartSourceRequest {
  std::string token;
  SourceGroupingDto grouping;
  StartModeDto mode = StartModeDto::in_place;
};
JSON_RECORD(StartSourceRequest, token, grouping, mode);

BoundaryResult<ImportStartResult> import_start_source(App& app, ImportJobs& jobs,
                                                      SourceState& sources, DateScans& scans,
                                                      const StartSourceRequest& request) {
  import::SourceTokens::Reserved reserved = TRY(at_boundary(sources.tokens.reserve(request.token)));
  const import::SourceEntry& source = reserved.entry();
  TRY(verify_source(source));
  // Resolved while the token's scan is still there, since a grouping by day is read from it.
  const import::ShootGrouping grouping =
      TRY(core_grouping(request.grouping, source.dir, scans, request.token));
  // A grouping by day without a name, or into an existing shoot, falls back to the source's own
  // name.
  const std::string label = given_name(request.grouping).value_or(source.display_name.text());

  const JobHost host = shell_env_and_hooks(app);
  // The callback borrows locals of this function by reference, so it may run only before this
  // function returns.
  std::string job_id = TRY(jobs.start_with(host, label, [&]() -> BoundaryResult<PreparedStart> {
    // A card, and a folder on one, are only ever copied.
    if (request.mode == StartModeDto::copy || source.card || source.on_card) {
      return prepare_copy_start(app, host, source, grouping, label);
    }
    return prepare_source_start(app, host, source, grouping, label);
  }));

  reserved.commit();
  jobs.on_own_import_started.notify();
  // Comes last, so that a refused start by day can be tried again without a new scan.
  scans.discard(request.token);
  return ImportStartResult{std::move(job_id)};
}

}  // namespace

void add_start_command(bridge::CommandTable& table) {
  LIBRARY_COMMAND(table, async, import_start_source, "request");
  // A copy follows the switches and the shoot names as the user left them, the backup's too,
  // which waits for its drive in a lane of its own.
  table.reads({"import_start_source"}, {bridge::sync_queue, "settings_set_backup_enabled"});
  table.document("import_start_source",
                 "Checks the refusals again, then starts the import: in place, adding a library "
                 "root for the folder when none holds it, or as a copy, which a card always is. A "
                 "refusal adds no root, and the token stays usable.");
}

}  // namespace vorlen::import_ipc

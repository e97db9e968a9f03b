#include "native/import/jobs/report_commands.h"

#include <algorithm>

#include "base/log.h"
#include "import/relative_path.h"
#include "native/import/jobs/import_jobs.h"
#include "native/import/jobs/report_photos.h"
#include "native/import/jobs/shell_env.h"
#include "native/library/writer.h"
#include "native/platform/desktop.h"

namespace vorlen::import_ipc {
namespace {

constexpr std::uint32_t max_page_size = 500;

struct ImportReportRequest {
  std::string job_id;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;
};
JSON_RECORD(ImportReportRequest, job_id, offset, limit);

struct ImportReportRow {
  std::uint32_t index = 0;
  std::string name;
  import::ProblemKind kind = import::ProblemKind::unreadable;
  // The photo in the library that the row is about, if any, and the newest shoot that holds it.
  std::optional<json::Decimal> photo_id;
  std::optional<std::string> shoot_id;
};
JSON_RECORD(ImportReportRow, index, name, kind, photo_id, shoot_id);

struct ImportReportPage {
  std::vector<ImportReportRow> rows;
  json::Decimal total;
  json::Decimal omitted;
  json::Decimal attention;
};
JSON_RECORD(ImportReportPage, rows, total, omitted, attention);

struct ImportRevealRequest {
  std::string job_id;
  std::optional<std::uint32_t> index;  // Without one, the imported folder.
};
JSON_RECORD(ImportRevealRequest, job_id, index);

// The files that need a look beyond those listed. The report's own count of what it left out also
// holds files that were in the library already, which the interface does not list.
std::uint64_t unlisted(const import::ProblemReport& report) {
  const std::uint64_t listed = std::ranges::count_if(
      report.problems, [](const auto& problem) { return import::needs_attention(problem.kind); });
  return report.attention - std::min(report.attention, listed);
}

// Gives the page's rows the photos that the grid shows for them.
BoundaryResult<void> add_photos(library::CatalogState& catalog, import::record::JobId job,
                                const std::vector<import::ImportProblem>& rows,
                                ImportReportPage& page) {
  library::Reading reading = TRY(library::Reading::open<BoundaryError>(catalog));
  sqlite::Connection& db = *reading;
  const std::optional<import::record::StoredJob> stored = TRY(import::record::load(db, job));
  if (!stored) return {};
  const std::vector<std::optional<ReportPhoto>> found =
      TRY(report_photos(db, job, stored->mode, rows));
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i]) continue;
    page.rows[i].photo_id = found[i]->id;
    page.rows[i].shoot_id = found[i]->shoot_uid;
  }
  return {};
}

BoundaryResult<ImportReportPage> import_report(App& app, ImportJobs& jobs,
                                               const ImportReportRequest& request) {
  if (request.limit == 0 || request.limit > max_page_size) {
    return fail(ImportErrorCode::page_size_out_of_range);
  }
  std::vector<import::ImportProblem> rows;
  import::record::JobId record_id = 0;
  ImportReportPage page = TRY(jobs.inspect(request.job_id, [&](const JobRecord& job) {
    const std::vector<import::ImportProblem>& problems = job.report.problems;
    ImportReportPage page{{}, problems.size(), unlisted(job.report), job.report.attention};
    for (auto i = request.offset; i < problems.size() && page.rows.size() < request.limit; ++i) {
      page.rows.push_back(
          {.index = i, .name = std::string(problems[i].name()), .kind = problems[i].kind});
      rows.push_back(problems[i]);
    }
    record_id = job.record_id;
    return page;
  }));
  // A page whose photos cannot be looked up is still a report: its rows only offer less.
  const BoundaryResult<void> added =
      rows.empty() ? BoundaryResult<void>()
                   : add_photos(app.state<library::CatalogState>(), record_id, rows, page);
  if (!added) {
    log_line("the photos of an import's report were not looked up: {}", added.error().message);
  }
  return page;
}

// The row's file if it can be found, and otherwise the folder that the job imported into. A report
// from an earlier run has only names, and a copy's rows are files of its source.
BoundaryResult<Path> path_to_reveal(import::ImportEnv& env, const import::record::StoredJob& job,
                                    const std::optional<import::ImportProblem>& row) {
  const import::RootHandle root =
      job.root_id ? env.root_handle(*job.root_id).value_or(nullptr) : nullptr;
  if (!root) return fail(ImportErrorCode::root_unavailable);
  const Path root_path = TRY(root->path().or_error(ImportErrorCode::root_unavailable));

  if (row && job.mode == import::record::JobMode::in_place) {
    const std::string_view file = import::beneath_root(row->rel);
    if (import::path_below(job.subfolder, file) && root->stat(file)) return root_path / file;
  }
  return job.subfolder.empty() ? root_path : root_path / job.subfolder;
}

BoundaryResult<void> import_report_reveal(App& app, ImportJobs& jobs,
                                          const ImportRevealRequest& request) {
  std::optional<import::ImportProblem> row;
  const import::record::JobId record_id =
      TRY(jobs.inspect(request.job_id, [&](const JobRecord& job) {
        if (request.index && *request.index < job.report.problems.size()) {
          row = job.report.problems[*request.index];
        }
        return job.record_id;
      }));
  if (request.index && !row) return fail(ImportErrorCode::not_found);

  ShellEnv env(app);
  const Path path = TRY(path_to_reveal(env, TRY(load_job(env, record_id)), row));
  return app.platform().desktop->reveal(path).or_error(
      BoundaryError(ImportErrorCode::host_action_failed));
}

}  // namespace

void add_report_commands(bridge::CommandTable& table) {
  COMMAND(table, sync, import_report, "request");
  table.document("import_report",
                 "One page of an import's problem report, with file names only, and the photo "
                 "that a row is about where the library holds it. Asked for when it is shown; "
                 "never sent as an event.");
  COMMAND(table, async, import_report_reveal, "request");
  table.document("import_report_reveal",
                 "Shows a report row's file, or else the folder that was imported, in the file "
                 "manager; the path stays on this side.");
}

}  // namespace vorlen::import_ipc

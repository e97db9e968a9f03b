#include "native/import/jobs/earlier_runs.h"

#include <algorithm>

namespace vorlen::import_ipc {
namespace {

using import::ImportCounts;
using import::ProblemKind;
using import::ProblemReport;

// The counters that a run adds to only as it catalogues a file for the first time.
constexpr std::uint64_t ImportCounts::* counted_once[] = {
    &ImportCounts::imported,        &ImportCounts::restored,
    &ImportCounts::pairs,           &ImportCounts::pair_conflicts,
    &ImportCounts::key_collisions,  &ImportCounts::added_to_shoot,
    &ImportCounts::cut_short,       &ImportCounts::metadata_incomplete,
    &ImportCounts::previews_queued, &ImportCounts::previews_deferred,
    &ImportCounts::set_aside,
};

}  // namespace

EarlierRuns EarlierRuns::of(const ImportCounts& counts, const ProblemReport& report) {
  EarlierRuns earlier{counts, {}};
  for (const import::ImportProblem& problem : report.problems) {
    if (!import::is_noted_once(problem.kind)) continue;
    earlier.report.problems.push_back(problem);
    if (import::needs_attention(problem.kind)) ++earlier.report.attention;
  }
  // Those past the list are not met again either.
  for (const auto& [kind, count] : report.omitted_by_kind) {
    if (!import::is_noted_once(kind)) continue;
    import::count_omitted(earlier.report, kind, count);
    if (import::needs_attention(kind)) earlier.report.attention += count;
  }
  return earlier;
}

ImportCounts EarlierRuns::with(const ImportCounts& run) const {
  ImportCounts job = run;
  for (const auto counter : counted_once) job.*counter += counts.*counter;
  // A later run of an import in place walks the folder again and meets what the earlier ones added.
  job.already_present -= std::min(run.already_present, counts.imported);
  return job;
}

ProblemReport EarlierRuns::with(const ProblemReport& run) const {
  ProblemReport job = report;
  add_news(job, run);
  return job;
}

ProblemReport not_yet_reported(const ProblemReport& report, const ProblemReport& news) {
  // A report read back from the catalog knows its files by name alone.
  const auto same_file = [](const import::ImportProblem& a, const import::ImportProblem& b) {
    const bool by_name = a.name() == a.rel || b.name() == b.rel;
    return a.rel == b.rel || (by_name && a.name() == b.name());
  };
  ProblemReport unknown;
  for (const import::ImportProblem& problem : news.problems) {
    const auto listed = [&](const import::ImportProblem& other) {
      return same_file(problem, other);
    };
    if (std::ranges::any_of(report.problems, listed)) continue;
    unknown.problems.push_back(problem);
    if (import::needs_attention(problem.kind)) ++unknown.attention;
  }
  return unknown;
}

void add_news(ProblemReport& report, const ProblemReport& news) {
  const std::size_t before = report.problems.size();
  for (const import::ImportProblem& problem : news.problems) {
    if (problem.kind != ProblemKind::already_imported) report.problems.push_back(problem);
  }
  report.omitted += news.omitted;
  report.attention += news.attention;
  for (const auto& [kind, count] : news.omitted_by_kind) report.omitted_by_kind[kind] += count;
  if (report.problems.size() > before) {
    std::ranges::stable_sort(report.problems, {}, &import::ImportProblem::kind);
  }
}

}  // namespace vorlen::import_ipc

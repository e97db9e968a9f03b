/*
 * Converts a problem report to its stored form and back, with kinds written as names. Storing
 * shortens the list but counts what it drops; reading back copes with kind names it does not know.
 */
#include "native/import/jobs/stored_report.h"

namespace vorlen::import_ipc {
namespace {

constexpr std::size_t max_stored_problems = 1000;

}  // namespace

import::record::StoredReport to_stored(const import::ProblemReport& report) {
  import::record::StoredReport stored{{}, report.omitted, report.attention, {}};
  const auto omit = [&](import::ProblemKind kind) {
    ++stored.omitted;
    ++stored.omitted_by_kind[std::string(name_of(kind))];
  };
  // These are already part of report.omitted, so only the counts by kind are carried over, not
  // through `omit`.
  for (const auto& [kind, count] : report.omitted_by_kind) {
    stored.omitted_by_kind[std::string(name_of(kind))] += count;
  }
  for (const import::ImportProblem& problem : report.problems) {
    // Files already imported take no place in the list. Of 1003 problems with 2 such, 1000 are
    // stored and 3 are added to the omitted.
    if (problem.kind == import::ProblemKind::already_imported ||
        stored.problems.size() == max_stored_problems) {
      omit(problem.kind);
    } else {
      stored.problems.push_back({std::string(problem.name()), std::string(name_of(problem.kind))});
    }
  }
  return stored;
}

import::ProblemReport from_stored(const import::record::StoredReport& stored) {
  import::ProblemReport report{{}, stored.omitted, stored.attention, {}};
  for (const auto& [name, count] : stored.omitted_by_kind) {
    if (const auto kind = from_name<import::ProblemKind>(name))
      report.omitted_by_kind[*kind] = count;
  }
  for (const import::record::StoredProblem& problem : stored.problems) {
    if (const auto kind = from_name<import::ProblemKind>(problem.kind)) {
      report.problems.push_back({problem.rel, *kind});
    } else {
      // A problem of unknown kind still counts in the total, though under no kind.
      ++report.omitted;
    }
  }
  return report;
}

}  // namespace vorlen::import_ipc

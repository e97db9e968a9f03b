#include "import/problems.h"

#include <algorithm>
#include <utility>

namespace vorlen::import {

std::string_view ImportProblem::name() const {
  const std::size_t separator = rel.find_last_of("/\\");
  return std::string_view(rel).substr(separator == std::string::npos ? 0 : separator + 1);
}

void ProblemLog::note(std::string rel, ProblemKind kind) {
  if (kind != ProblemKind::already_imported && kind != ProblemKind::temp_left) ++report_.attention;
  if (listed_[kind] == max_listed_per_kind) {
    ++report_.omitted;
    return;
  }
  ++listed_[kind];
  report_.problems.push_back({std::move(rel), kind});
}

void ProblemLog::note_unlisted(std::uint64_t count) {
  report_.omitted += count;
  report_.attention += count;
}

ProblemReport ProblemLog::take() {
  listed_.clear();
  std::ranges::stable_sort(report_.problems, {}, &ImportProblem::kind);
  return std::exchange(report_, {});
}

}  // namespace vorlen::import

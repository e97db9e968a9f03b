/*
 * Gathers problems into a report that lists up to 1000 of a kind and merely counts the rest.
 * `take_news` hands out what was added since its last call by comparing the report with the
 * `told_` fields, and `take` hands out the whole and resets both.
 */
#include "import/problems.h"

#include <algorithm>
#include <utility>

namespace vorlen::import {

std::string_view ImportProblem::name() const {
  const std::size_t separator = rel.find_last_of("/\\");
  // The answer points into `rel` and is valid only as long as that is.
  return std::string_view(rel).substr(separator == std::string::npos ? 0 : separator + 1);
}

void count_omitted(ProblemReport& report, ProblemKind kind, std::uint64_t count) {
  report.omitted += count;
  report.omitted_by_kind[kind] += count;
}

void ProblemLog::note(std::string rel, ProblemKind kind) {
  // Counted before the limit is checked, so unlisted problems are included.
  if (needs_attention(kind)) ++report_.attention;
  if (listed_[kind] == max_listed_per_kind) {
    count_omitted(report_, kind);
    return;
  }
  ++listed_[kind];
  report_.problems.push_back({std::move(rel), kind});
}

// With no kind to file them under, `omitted` can exceed the sum of `omitted_by_kind`.
void ProblemLog::note_unlisted(std::uint64_t count) {
  report_.omitted += count;
  report_.attention += count;
}

ProblemReport ProblemLog::take_news() {
  const auto first = report_.problems.begin() + static_cast<std::ptrdiff_t>(told_listed_);
  // With 5 omissions told and 12 now, the news holds 7 and 12 is remembered.
  ProblemReport news{{first, report_.problems.end()},
                     report_.omitted - std::exchange(told_omitted_, report_.omitted),
                     report_.attention - std::exchange(told_attention_, report_.attention)};
  for (const auto& [kind, count] : report_.omitted_by_kind) {
    const std::uint64_t told = std::exchange(told_omitted_by_kind_[kind], count);
    if (count > told) news.omitted_by_kind[kind] = count - told;
  }
  told_listed_ = report_.problems.size();
  return news;
}

ProblemReport ProblemLog::take() {
  listed_.clear();
  // Must go back to 0 with the list, or the next `take_news` would start past its end.
  told_listed_ = 0;
  told_omitted_ = 0;
  told_attention_ = 0;
  told_omitted_by_kind_.clear();
  std::ranges::stable_sort(report_.problems, {}, &ImportProblem::kind);
  return std::exchange(report_, {});
}

bool needs_attention(ProblemKind kind) {
  return kind != ProblemKind::already_imported && kind != ProblemKind::temp_left;
}

bool is_noted_by_preview(ProblemKind kind) {
  return kind == ProblemKind::no_preview || kind == ProblemKind::partly_read;
}

bool is_noted_once(ProblemKind kind) {
  return kind == ProblemKind::cut_short || is_noted_by_preview(kind);
}

}  // namespace vorlen::import

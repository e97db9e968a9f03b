#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/named_enum.h"

namespace vorlen::import {

// `no_preview` and `partly_read` are noted after the import has catalogued the file, by its first
// preview: no decoder could make one, or it shows only what could be read of damaged picture data.
NAMED_ENUM(ProblemKind, excluded_handoff_folder, unreadable, cut_short, unsupported,
           already_imported, verify_failed, durability_failed, copy_failed, same_name, temp_left,
           backup_failed, backup_source_changed, no_preview, partly_read);

// Something about one file that did not stop the import.
struct ImportProblem {
  std::string rel;  // As stored in the catalog; for a copy, relative to its source.
  ProblemKind kind;

  // What follows the last slash or backslash.
  std::string_view name() const;

  bool operator==(const ImportProblem&) const = default;
};

struct ProblemReport {
  std::vector<ImportProblem> problems;  // By kind, and within one kind in the order met.
  std::uint64_t omitted = 0;            // Counted, but not in the list.
  std::uint64_t attention = 0;          // Those that the user should look at, listed or not.
  // Of those omitted, the ones whose kind is known, by kind.
  std::map<ProblemKind, std::uint64_t> omitted_by_kind;
};

// Adds `count` problems of `kind` to those that `report` counts without listing them.
void count_omitted(ProblemReport& report, ProblemKind kind, std::uint64_t count = 1);

// Collects the problems of one run, in bounded memory.
class ProblemLog {
 public:
  static constexpr std::size_t max_listed_per_kind = 1000;

  void note(std::string rel, ProblemKind kind);
  // Problems that need attention and whose files are no longer known by name.
  void note_unlisted(std::uint64_t count);

  // What was noted since the last call, so that it can be kept before the run ends.
  ProblemReport take_news();
  ProblemReport take();

 private:
  ProblemReport report_;
  std::map<ProblemKind, std::size_t> listed_;
  // How much of the report `take_news` has handed out.
  std::size_t told_listed_ = 0;
  std::uint64_t told_omitted_ = 0;
  std::uint64_t told_attention_ = 0;
  std::map<ProblemKind, std::uint64_t> told_omitted_by_kind_;
};

// Whether the user should look at a file with this problem.
bool needs_attention(ProblemKind kind);

// Whether the first preview of a catalogued photo found this problem.
bool is_noted_by_preview(ProblemKind kind);

// Whether a run notes this problem only when it first catalogues the file, so that a later run of
// the same job does not meet it again. Every other problem that still holds, a later run finds
// anew.
bool is_noted_once(ProblemKind kind);

}  // namespace vorlen::import

#pragma once

#include "handoff/writer/binding.h"
#include "native/handoff/prepare/folders.h"

namespace vorlen::handoff {

// Plans photo after photo for one request, so that a name given to one is taken for the next.
class PlanBuilder {
 public:
  static JobResult<PlanBuilder> create(sqlite::Connection& db, const Destinations& destinations,
                                       const HandoffPrepareRequest& request,
                                       const PlanFolders& folders);

  JobResult<void> add(sqlite::Connection& db, const files::LibraryRoots& roots,
                      const Snapshot& snapshot);

  HandoffPlanCounts counts() const;
  // The files of the photos left out only because another program edited them in place since.
  const std::vector<std::string>& edited_originals() const { return edited_originals_; }
  // The folders that receive at least one file.
  const std::set<Token>& used_tokens() const { return used_tokens_; }
  std::vector<WriterGroup> take_groups() { return std::move(groups_); }

 private:
  PlanBuilder(Planner planner, NameReservations names)
      : planner_(std::move(planner)), names_(std::move(names)) {}

  PhotoPlan plan_and_count(const Photo& photo);
  void note_edited(const Photo& photo);

  Planner planner_;
  NameReservations names_;
  Binding binding_;
  std::optional<std::string> crops_from_;  // The legacy preset that holds each photo's saved crop.
  bool only_counts_ = false;

  Summary summary_;
  std::uint64_t unsupported_embedded_xmp_ = 0;
  std::uint64_t unwalkable_headers_ = 0;
  std::uint64_t raw_metadata_limited_ = 0;
  std::uint64_t changed_since_import_ = 0;
  std::uint64_t edited_since_import_ = 0;
  std::uint64_t damaged_ = 0;
  std::vector<std::string> edited_originals_;
  std::int64_t outputs_ = 0;
  std::vector<WriterGroup> groups_;
  std::set<Token> used_tokens_;
};

}  // namespace vorlen::handoff

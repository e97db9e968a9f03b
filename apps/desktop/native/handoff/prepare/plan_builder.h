#pragma once

#include "handoff/ledger/presets.h"
#include "handoff/writer/binding.h"
#include "native/handoff/prepare/folders.h"

namespace vorlen::handoff {

using ChosenPreset = std::optional<ledger::PresetVersion>;

// The preset of a request for renditions, as the catalog has it.
JobResult<ChosenPreset> chosen_preset(sqlite::Connection& db, const HandoffPrepareRequest& request);

// What the catalog says of a photo that its plan needs beside its snapshot, or the failure to read
// it, which fails the plan only where the photo is planned.
struct PhotoFacts {
  JobResult<std::optional<NormalizedCrop>> saved_crop = std::nullopt;
  // A file of it is marked as one that its previews could read only part of.
  JobResult<bool> damaged = false;
};
// Of each of `photos`, by id, as far as `preset` needs them.
JobResult<std::map<std::int64_t, PhotoFacts>> photo_facts(sqlite::Connection& db,
                                                          const ChosenPreset& preset,
                                                          const std::vector<Snapshot>& photos);

// Stamps the sources of a photo's planned outputs: nothing where their drive did not answer.
using BindOnDrive = std::function<std::optional<WriterResult<WriterGroup>>(
    const Snapshot&, PhotoPlan, const Binding&, std::int64_t first_seq)>;

// Plans photo after photo for one request, so that a name given to one is taken for the next.
// It asks no catalog: what it needs of one is read before.
class PlanBuilder {
 public:
  // `names` are those taken in the plan's folders.
  static JobResult<PlanBuilder> create(const HandoffPrepareRequest& request,
                                       const ChosenPreset& preset, const PlanFolders& folders,
                                       NameReservations names);

  JobResult<void> add(const Snapshot& snapshot, const PhotoFacts& facts, const BindOnDrive& bind);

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
  bool only_counts_ = false;

  Summary summary_;
  std::uint64_t unsupported_embedded_xmp_ = 0;
  std::uint64_t unwalkable_headers_ = 0;
  std::uint64_t undecodable_jpegs_ = 0;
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

#pragma once

#include "import/cataloguing/gear_ids.h"
#include "import/cataloguing/respelled_rows.h"
#include "import/cataloguing/slots.h"

namespace vorlen::import {

struct PreviewWish {
  std::string uid;
  std::string path;  // Beneath the root.
  bool is_raw = false;
};

// What one transaction wrote.
struct Batch {
  ShootsByKey created_shoots;
  std::vector<PreviewWish> previews;  // One for each new photo; a pair shows its RAW.
  std::uint64_t imported = 0;
  std::uint64_t already_present = 0;
  std::uint64_t adopted = 0;
  std::uint64_t key_collisions = 0;
  std::uint64_t pairs = 0;
  std::uint64_t pair_conflicts = 0;
  std::uint64_t added_to_shoot = 0;
  std::uint64_t metadata_incomplete = 0;

  bool changed_catalog() const { return imported + added_to_shoot + adopted > 0; }
};

// Writes the batches of one run. A shoot is created with its first photo, in the transaction that
// also notes it in the job's record, so no crash can lead to a second one.
class BatchWriter {
 public:
  explicit BatchWriter(const PreparedImport& prepared);

  // All of the batch or none of it. The `existing` photos only join their shoots.
  ImportResult<Batch> commit(sqlite::Connection& db, std::span<const Ready> ready,
                             std::span<const ExistingPhoto> existing);

  // The shoots that were chosen, and those created so far.
  ShootsByKey created_shoots() const;

 private:
  class Writing;

  const PreparedImport& prepared_;
  std::map<std::string, ShootChoice> shoots_;
  GearIds cameras_ = GearIds::cameras();
  GearIds lenses_ = GearIds::lenses();
  RespelledRows respelled_;
};

}  // namespace vorlen::import

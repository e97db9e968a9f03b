#pragma once

#include "import/copy/shared.h"

namespace vorlen::import::copy {

// Decides the path that each file is meant to get below the destination. A photo follows the
// layout, under the day on which most of its shoot's photos were taken; a sidecar follows its
// photo; any other file keeps its own path under "Other" in its day's folder.
class Filing {
 public:
  // After the inventory, which tells when each shoot's photos were taken.
  static Step<Filing> create(const Shared& shared, Layout layout);

  FileStep<std::string> intended_rel(const FileRow& row) const;

 private:
  Filing(const Shared& shared, Layout layout) : shared_(shared), layout_(std::move(layout)) {}

  FileStep<std::string> photo_rel(const ledger::NewFile& photo) const;
  FileStep<std::string> sidecar_rel(const ledger::NewFile& sidecar) const;
  FileStep<std::string> other_rel(const ledger::NewFile& file) const;
  FileStep<std::string> if_it_fits(std::string rel) const;
  std::uint8_t boundary_hour() const;
  CivilTime filing_day(std::int64_t time) const;

  const Shared& shared_;
  Layout layout_;
  std::map<std::string, std::string> shoot_names_;
  std::map<std::string, std::optional<std::int64_t>> shoot_days_;  // The busiest of each shoot.
};

}  // namespace vorlen::import::copy

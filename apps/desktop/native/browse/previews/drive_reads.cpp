/*
 * Admission and release share one map of start times under one lock: `turn_of` checks a drive and
 * records the read in the same hold, and the permit's destructor removes the record.
 */
#include "native/browse/previews/drive_reads.h"

namespace vorlen::image_protocol {
namespace {

// A read that ends frees its place within this long.
constexpr auto poll = std::chrono::milliseconds(10);

}  // namespace

DriveReads::Permit::~Permit() {
  if (reads_ == nullptr) return;
  const auto under_way = reads_->under_way_.lock();
  std::multiset<Instant>& began = (*under_way)[drive_];
  // Erased by iterator, since two reads may have begun at the same instant and erasing by value
  // would drop both.
  began.erase(began.find(began_));
  if (began.empty()) under_way->erase(drive_);
}

std::optional<DriveReads::Permit> DriveReads::enter(Drive drive) {
  while (true) {
    const Instant now = clock_.now();
    switch (turn_of(drive, now)) {
      case Turn::now: return Permit(*this, drive, now);
      case Turn::not_answering: return std::nullopt;
      case Turn::wait: clock_.sleep_for(poll);
    }
  }
}

DriveReads::Turn DriveReads::turn_of(Drive drive, Instant now) {
  const auto under_way = under_way_.lock();
  std::multiset<Instant>& began = (*under_way)[drive];
  // Asked before the count, so that a full drive whose oldest read has hung refuses instead of
  // waiting.
  if (!began.empty() && now - *began.begin() >= patience_) return Turn::not_answering;
  if (std::ssize(began) >= per_drive_) return Turn::wait;
  began.insert(now);
  return Turn::now;
}

}  // namespace vorlen::image_protocol

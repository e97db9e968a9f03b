#pragma once

#include <map>
#include <optional>
#include <set>

#include "base/clock.h"
#include "base/guarded.h"

namespace vorlen::image_protocol {

// Keeps the reads of originals that make previews from crowding onto one drive, so that a drive
// that hangs leaves the other drives a thread. Each drive gets at most `per_drive` reads at once;
// once one of them has gone `patience` without an end, the drive is taken as one that does not
// answer, and its further reads are refused at once until that read ends.
class DriveReads {
 public:
  // A drive is known by the handle of the folder that its photos are read through.
  using Drive = const void*;

  DriveReads(const Clock& clock, int per_drive, Duration patience)
      : clock_(clock), per_drive_(per_drive), patience_(patience) {}

  // One read under way; it ends with the permit.
  class Permit {
   public:
    Permit(Permit&& other) noexcept
        : reads_(std::exchange(other.reads_, nullptr)),
          drive_(other.drive_),
          began_(other.began_) {}
    Permit& operator=(Permit&&) = delete;
    ~Permit();

   private:
    friend class DriveReads;
    Permit(DriveReads& reads, Drive drive, Instant began)
        : reads_(&reads), drive_(drive), began_(began) {}

    DriveReads* reads_;
    Drive drive_;
    Instant began_;
  };

  // A permit to read from `drive`. While the drive has all its reads under way it waits for one to
  // end, for as long as none has gone past its patience; nothing once one has.
  std::optional<Permit> enter(Drive drive);

 private:
  enum class Turn { now, wait, not_answering };
  Turn turn_of(Drive drive, Instant now);

  const Clock& clock_;
  const int per_drive_;
  const Duration patience_;
  // When each read under way began, by drive.
  Guarded<std::map<Drive, std::multiset<Instant>>> under_way_;
};

}  // namespace vorlen::image_protocol

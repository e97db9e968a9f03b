#pragma once

#include "base/cancellation.h"
#include "base/clock.h"
#include "base/sqlite/connection.h"
#include "files/dir.h"
#include "import/pairing/repair_error.h"

namespace vorlen::import::pairing {

// A verified copy of the catalog in the library's backups folder. It is removed again unless kept.
class SafetyCopy {
 public:
  // A cancel interrupts the copying itself.
  static RepairResult<SafetyCopy> take(sqlite::Connection& db, const CancellationToken& cancel,
                                       const Clock& clock);

  SafetyCopy(SafetyCopy&& other) noexcept;
  SafetyCopy& operator=(SafetyCopy&&) = delete;
  ~SafetyCopy();

  // A connection with the catalog's functions and foreign keys, which leaves the file's journal
  // as it was.
  SqlResult<sqlite::Connection> open() const;
  // Gives it its final name, and removes the earlier copies but for the oldest and the newest one.
  RepairResult<Path> keep() &&;

 private:
  SafetyCopy(const Path& catalog, files::Dir folder, const std::string& base_name);

  Path partial_path() const { return folder_path_ / partial_name_; }
  IoResult<void> publish();

  Path catalog_;
  Path folder_path_;
  files::Dir folder_;
  std::string final_name_;
  std::string partial_name_;  // Empty once there is nothing to remove.
};

// Removes the copies that a process which has died left half-written, and answers how many.
IoResult<std::size_t> cleanup_stale_partials(const Path& catalog);

}  // namespace vorlen::import::pairing

#pragma once

#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/named_enum.h"
#include "files/mounts.h"
#include "import/sources/card.h"

namespace vorlen::platform {

NAMED_ENUM(Ejection, ejected, in_use, failed, unsupported);

// The local disks and cards. Any thread may ask, and every answer is read afresh.
class Volumes {
 public:
  virtual ~Volumes() = default;

  // Without the system's own. Nothing when the system does not tell.
  virtual std::optional<std::vector<files::Mount>> mounted() const = 0;
  // Returns when something was mounted or unmounted since the last call, answering true, or after
  // `limit`, answering false. Several changes may come back as one.
  virtual bool wait_for_change(Duration limit) = 0;
  virtual std::optional<import::VolumeFacts> read_facts(const files::Mount& mount) const = 0;
  // Never by force: a volume with an open file is `in_use`.
  virtual Ejection eject(const import::VolumeFacts& volume) = 0;
  // `told(mount_point)` hears of each unmount that the user asked for, before it is tried, so that
  // what is open there can be let go; on any thread, and never where the system does not tell.
  virtual void on_unmount_asked(std::function<void(const Path& mount_point)> told) { (void)told; }
};

std::shared_ptr<Volumes> native_volumes();

}  // namespace vorlen::platform

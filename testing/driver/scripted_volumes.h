#pragma once

#include "base/guarded.h"
#include "native/platform/volumes.h"

namespace vorlen::driver {

// Folders that pass for SD cards for as long as they are said to be mounted.
class ScriptedVolumes final : public platform::Volumes {
 public:
  void mount(const Path& folder, std::optional<std::string> label, std::optional<std::string> uuid);
  void unmount(const Path& folder);
  // The system's, with the cards.
  files::MountTable mount_table() const;

  std::optional<std::vector<files::Mount>> mounted() const override;
  void wait_for_change(Duration limit) override;
  std::optional<import::VolumeFacts> read_facts(const files::Mount& mount) const override;
  platform::Ejection eject(const import::VolumeFacts& volume) override;

 private:
  struct State {
    std::vector<import::VolumeFacts> cards;
    bool changed = false;
  };

  Guarded<State> state_;
  std::condition_variable changed_;
};

}  // namespace vorlen::driver

#pragma once

#include "base/guarded.h"
#include "native/platform/volumes.h"

namespace vorlen::driver {

// Folders that pass for SD cards for as long as they are said to be mounted.
class ScriptedVolumes final : public platform::Volumes {
 public:
  void mount(const Path& folder, std::optional<std::string> label, std::optional<std::string> uuid);
  // Shows the card mounted at `card` a second time at `folder`, as a bind mount does: one device,
  // mounted twice. False when no card is mounted there.
  bool bind(const Path& card, const Path& folder);
  void unmount(const Path& folder);
  // As the desktop's unmount that the user asks for, as from the file manager: tells those that
  // listen first, then unmounts unless something still has the volume open. False if it did not.
  bool unmount_asked(const Path& folder);
  // Every later eject answers `answer` and leaves the card mounted; none lets them succeed again.
  void fail_ejects(std::optional<platform::Ejection> answer);
  // While it is hidden, nobody can tell what is mounted.
  void hide_mount_table(bool hidden);
  // While held, `wait_for_change` does not return, as when the system is slow to tell; the changes
  // made meanwhile come back as one once it lets go.
  void hold_changes(bool held);
  // Once the watch has looked at every change made so far and waits for the next; false if it has
  // not after `limit`.
  bool wait_until_seen(Duration limit);
  // The system's, with the cards.
  files::MountTable mount_table() const;

  std::optional<std::vector<files::Mount>> mounted() const override;
  bool wait_for_change(Duration limit) override;
  std::optional<import::VolumeFacts> read_facts(const files::Mount& mount) const override;
  platform::Ejection eject(const import::VolumeFacts& volume) override;
  void on_unmount_asked(std::function<void(const Path& mount_point)> told) override;

 private:
  struct Card {
    import::VolumeFacts facts;
    std::uint64_t device_number = 0;

    files::Mount mount() const;
  };
  struct State {
    std::vector<Card> cards;
    std::uint64_t devices = 0;
    std::optional<platform::Ejection> failed_eject;
    bool hidden = false;
    bool changed = false;
    bool held = false;
    bool watching = false;  // Inside `wait_for_change`, so done with what it was told before.
  };

  Guarded<State> state_;
  Guarded<std::vector<std::function<void(const Path&)>>> unmount_listeners_;
  std::condition_variable changed_;
};

}  // namespace vorlen::driver

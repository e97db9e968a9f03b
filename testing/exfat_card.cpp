#include "testing/exfat_card.h"

#include <cstdlib>

#include "testing/shell.h"

namespace vorlen::testing {

std::optional<ExfatCard> ExfatCard::make(const Path& folder, const std::vector<Path>& files,
                                         std::string& why_not) {
  const Path image = folder / "card.img";
  if (!run("truncate -s 64M " + quoted(image)) || !run("mkfs.exfat " + quoted(image))) {
    why_not = "no mkfs.exfat";
    return std::nullopt;
  }
  const std::optional<std::string> device = run("losetup --find --show " + quoted(image));
  if (!device || device->empty()) {
    why_not = "no loop device, which only root may attach";
    return std::nullopt;
  }
  std::filesystem::create_directory(folder / "card");
  ExfatCard card(folder / "card", *device);
  if (!card.put(files)) {
    why_not = "exFAT would not mount";
    return std::nullopt;
  }
  return card;
}

bool ExfatCard::mount() const {
  return run("mount.exfat-fuse " + device_ + " " + quoted(root_)).has_value();
}

// Mounted again afterwards, as when the card is pulled and put back.
bool ExfatCard::put(const std::vector<Path>& files) const {
  if (!mount()) return false;
  for (const Path& file : files) {
    if (!run("cp -p " + quoted(file) + " " + quoted(root_))) return false;
  }
  return run("umount " + quoted(root_)) && mount();
}

ExfatCard::~ExfatCard() {
  if (root_.empty()) return;
  (void)run("umount " + quoted(root_));
  (void)run("losetup --detach " + device_);
}

}  // namespace vorlen::testing

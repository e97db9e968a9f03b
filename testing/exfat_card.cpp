#include "testing/exfat_card.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "testing/shell.h"

namespace vorlen::testing {
namespace {

constexpr std::uint8_t file_entry = 0x85;
constexpr std::size_t entry_size = 32;

std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
         std::uint32_t{bytes.at(at + 3)} << 24;
}

// The checksum of a set of directory entries, which leaves out its own two bytes.
std::uint16_t set_checksum(const std::vector<std::uint8_t>& bytes, std::size_t at,
                           std::size_t size) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (i == 2 || i == 3) continue;
    sum = static_cast<std::uint16_t>(((sum << 15) | (sum >> 1)) + bytes.at(at + i));
  }
  return sum;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::optional<ExfatCard> ExfatCard::make(const Path& folder, const std::vector<Path>& files,
                                         std::string& why_not, Times times) {
  // An image of its own: the server of a card made before in the same folder may still be writing
  // its last words to the image it had, after its unmount has returned.
  Path image = folder / "card.img";
  for (int n = 2; std::filesystem::exists(image); ++n) {
    image = folder / ("card-" + std::to_string(n) + ".img");
  }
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
  ExfatCard card(image, folder / "card", *device);
  if (!card.put(files, times)) {
    why_not = "exFAT would not mount";
    return std::nullopt;
  }
  for (const Path& file : files) {
    if (read_all(file) != read_all(card.root_ / file.filename())) {
      why_not = "the card did not keep " + file.filename().string() + " as it was written";
      return std::nullopt;
    }
  }
  return card;
}

// The driver turns times by the offset of the zone that it was mounted in.
bool ExfatCard::mount(std::string_view zone) const {
  const std::string in_zone = zone.empty() ? "" : "TZ=" + std::string(zone) + " ";
  const std::string command = in_zone + "mount.exfat-fuse " + device_ + " " + quoted(root_);
  // An unmount returns before the server of that mount has let go of the device, which a loaded
  // machine may take a while over; until then the device can't be mounted again.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(45);;) {
    if (run(command)) return true;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // Once more, for the test's log to say why.
  return std::system((command + " 1>&2").c_str()) == 0;
}

// Mounted again afterwards, as when the card is pulled and put back. The loop device keeps what
// the first mount wrote and read in its own cache, so that cache is written out before the image
// is edited beside it, and dropped before the second mount reads it.
bool ExfatCard::put(const std::vector<Path>& files, Times times) const {
  if (!mount(times == Times::camera_clock ? "UTC" : "")) return false;
  for (const Path& file : files) {
    if (!run("cp -p " + quoted(file) + " " + quoted(root_))) return false;
  }
  if (!run("umount " + quoted(root_))) return false;
  if (times == Times::camera_clock) {
    if (!flush_device() || !unmark_offsets() || !flush_device()) return false;
  }
  return mount();
}

bool ExfatCard::remount() const {
  return pull() && put_back();
}

bool ExfatCard::pull() const {
  return run("umount " + quoted(root_)) && flush_device();
}

bool ExfatCard::put_back() const {
  return mount();
}

bool ExfatCard::flush_device() const {
  return run("blockdev --flushbufs " + device_).has_value();
}

// Clears the offset of every file in the top folder, which the driver marked as set. Only the
// top folder's first cluster is written, in place.
bool ExfatCard::unmark_offsets() const {
  const int fd = ::open(image_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool done = [&] {
    std::vector<std::uint8_t> boot(512);
    if (::pread(fd, boot.data(), boot.size(), 0) != static_cast<ssize_t>(boot.size())) {
      return false;
    }
    const std::size_t sector = std::size_t{1} << boot.at(108);
    const std::size_t cluster = sector << boot.at(109);
    const off_t root =
        static_cast<off_t>(u32_at(boot, 88) * sector + (u32_at(boot, 96) - 2) * cluster);
    std::vector<std::uint8_t> bytes(cluster);
    if (::pread(fd, bytes.data(), cluster, root) != static_cast<ssize_t>(cluster)) return false;
    for (std::size_t at = 0; at + entry_size <= cluster; at += entry_size) {
      if (bytes.at(at) != file_entry) continue;
      for (const std::size_t offset : {22, 23, 24}) bytes.at(at + offset) = 0;
      const std::uint16_t sum = set_checksum(bytes, at, (bytes.at(at + 1) + 1) * entry_size);
      bytes.at(at + 2) = static_cast<std::uint8_t>(sum);
      bytes.at(at + 3) = static_cast<std::uint8_t>(sum >> 8);
    }
    return ::pwrite(fd, bytes.data(), cluster, root) == static_cast<ssize_t>(cluster) &&
           ::fsync(fd) == 0;
  }();
  ::close(fd);
  return done;
}

ExfatCard::~ExfatCard() {
  if (root_.empty()) return;
  (void)run("umount " + quoted(root_));
  (void)run("losetup --detach " + device_);
}

}  // namespace vorlen::testing

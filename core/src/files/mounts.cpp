#include "files/mounts.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "base/guarded.h"
#include "base/text.h"
#include "base/unicode.h"
#include "files/paths.h"
#include "files/volume_id.h"

namespace vorlen::files {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 10> network_types = {
    "nfs", "nfs4", "cifs", "smb3", "9p", "ceph", "davfs", "sshfs", "gvfs", "gvfsd-fuse"};
constexpr std::array<std::string_view, 3> drive_places = {"/media", "/run/media", "/mnt"};
constexpr int max_links_followed = 40;
constexpr int most_table_reads = 3;

Guarded<std::function<MountTable()>>& mount_source() {
  static auto& source = *new Guarded<std::function<MountTable()>>;  // Detached threads use it.
  return source;
}

// White space and backslashes are written as a backslash and three octal digits.
std::string unescape(std::string_view field) {
  std::string plain;
  while (!field.empty()) {
    const bool is_escape =
        field.size() >= 4 && field[0] == '\\' && text::is_decimal(field.substr(1, 3));
    plain += is_escape ? static_cast<char>(std::stoi(std::string(field.substr(1, 3)), nullptr, 8))
                       : field[0];
    field.remove_prefix(is_escape ? 4 : 1);
  }
  return plain;
}

// "98:0"; 0 for anything else.
std::uint64_t device_number(std::string_view field) {
  const std::vector<std::string_view> parts = text::split(field, ':');
  if (parts.size() != 2 || !text::is_decimal(parts[0]) || !text::is_decimal(parts[1])) return 0;
  return makedev(std::stoul(std::string(parts[0])), std::stoul(std::string(parts[1])));
}

// "36 35 98:0 /root /mount/point rw [optional fields] - type device options"
std::optional<Mount> parse_line(std::string_view line) {
  constexpr std::ptrdiff_t mount_point_field = 4;
  const std::vector<std::string_view> fields = text::split(line, ' ');
  const auto dash = std::ranges::find(fields, "-");
  if (dash - fields.begin() <= mount_point_field || fields.end() - dash < 3) return std::nullopt;
  Mount mount{unescape(dash[2]), unescape(fields[mount_point_field]), unescape(dash[1])};
  mount.device_number = device_number(fields[2]);
  if (text::is_decimal(fields[0])) mount.mount_id = std::stoull(std::string(fields[0]));
  if (fields.end() - dash > 3) mount.options = unescape(dash[3]);
  return mount;
}

// The ids of the mounted devices, read once until something is mounted or unmounted: reading a
// device takes up to milliseconds, and the table is read for many a photo.
class VolumeIds {
 public:
  // Forgets what it knew when something was mounted or unmounted since it last looked, or the
  // process has moved to mounts of its own, since another device may now be under a known mount.
  // Answers whether it forgot.
  bool forget_if_changed() {
    struct stat space{};
    const ino_t now = ::stat("/proc/self/ns/mnt", &space) == 0 ? space.st_ino : 0;
    bool changed = now != name_space_ || mounts_.fd() < 0;
    if (changed) {
      mounts_ = Descriptor(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
      name_space_ = now;
    } else {
      // The kernel flags each change once for each open table.
      pollfd watched{mounts_.fd(), POLLPRI, 0};
      changed = ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLPRI | POLLERR)) != 0;
    }
    if (changed) known_.clear();
    return changed;
  }

  // Only a device has an id to be read.
  static bool has_id(const Mount& mount) { return mount.device.starts_with("/dev/"); }

  // Sets the id of the mount's device as it was read, if it was; while another caller reads it,
  // whose device may not answer, marks it unread rather than wait. Answers false when the caller
  // is to read it, which it then must `end`.
  bool known_or_begin(Mount& mount) {
    if (!has_id(mount)) return true;
    const Key key{mount.device, mount.device_number};
    if (const auto known = known_.find(key); known != known_.end()) {
      mount.uuid = known->second;
      return true;
    }
    mount.uuid_unread = !probing_.insert(key).second;
    return mount.uuid_unread;
  }

  // Ends a read that `known_or_begin` began, keeping what it found unless the mounts changed since.
  void end(const Mount& mount, std::optional<std::string> id, bool keep) {
    const Key key{mount.device, mount.device_number};
    probing_.erase(key);
    if (keep) known_[key] = std::move(id);
  }

 private:
  Descriptor mounts_;  // Only asked whether the mounts changed.
  ino_t name_space_ = 0;
  using Key = std::pair<std::string, std::uint64_t>;
  std::map<Key, std::optional<std::string>> known_;
  std::set<Key> probing_;
};

Guarded<VolumeIds>& volume_ids() {
  static auto& ids = *new Guarded<VolumeIds>;  // Detached threads use it.
  return ids;
}

MountTable read_system_table() {
  std::ostringstream mountinfo;
  mountinfo << std::ifstream("/proc/self/mountinfo").rdbuf();
  return MountTable::parse(mountinfo.view());
}

std::string login_name() {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
  return found != nullptr ? entry.pw_name : "";
}

bool is_automount_point(const Path& path, const MountTable& table) {
  const Mount* mount = table.find(path);
  return mount != nullptr && mount->is_automount();
}

Path with_rest(Path path, const std::deque<Path>& rest) {
  for (const Path& part : rest) {
    if (!part.empty()) path /= part;
  }
  return path;
}

}  // namespace

bool Mount::is_network() const {
  std::string_view name = type;
  if (name.starts_with("fuse.")) name.remove_prefix(std::string_view("fuse.").size());
  return std::ranges::count(network_types, name) > 0;
}

MountTable MountTable::parse(std::string_view mountinfo) {
  MountTable table;
  for (const std::string_view line : text::split(mountinfo, '\n')) {
    if (std::optional<Mount> mount = parse_line(line)) table.mounts.push_back(std::move(*mount));
  }
  return table;
}

const Mount* MountTable::find(const Path& path) const {
  const Mount* deepest = nullptr;
  for (const Mount& mount : mounts) {
    const bool is_deeper = deepest == nullptr || is_within(mount.mount_point, deepest->mount_point);
    if (is_deeper && is_within(path, mount.mount_point)) deepest = &mount;
  }
  return deepest;
}

MountTable system_mount_table() {
  (void)volume_ids().lock()->forget_if_changed();
  MountTable table;
  // A change while the table was read may have put another device under a mount that was known.
  for (int read = 0; read < most_table_reads; ++read) {
    table = read_system_table();
    std::vector<Mount*> unknown;
    {
      const auto ids = volume_ids().lock();
      for (Mount& mount : table.mounts) {
        if (!ids->known_or_begin(mount)) unknown.push_back(&mount);
      }
    }
    // A device that udev has no record of is probed, which takes as long as the device does: with
    // nothing held that a reader of the table, whatever drive it is about, waits for.
    for (Mount* mount : unknown) mount->uuid = read_volume_id(mount->device, mount->type);
    const auto ids = volume_ids().lock();
    const bool changed = ids->forget_if_changed();
    for (const Mount* mount : unknown) ids->end(*mount, mount->uuid, !changed);
    if (!changed) break;
  }
  return table;
}

std::optional<std::string> volume_id(const Mount& mount) {
  return mount.uuid_unread ? read_volume_id(mount.device, mount.type) : mount.uuid;
}

bool same_volume_id(std::string_view a, std::string_view b) {
  const auto normalised = [](std::string_view id) {
    return unicode::lower(text::replace_all(id, "-", ""));
  };
  return !a.empty() && normalised(a) == normalised(b);
}

MountTable read_mount_table() {
  const std::function<MountTable()> source = mount_source().copy();
  return source ? source() : system_mount_table();
}

void set_mount_source(std::function<MountTable()> source) {
  mount_source().exchange(std::move(source));
}

std::function<MountTable()> mount_source_set() {
  return mount_source().copy();
}

Path volume_key(const Path& path, const MountTable& table) {
  const Mount* mount = table.find(path);
  return mount != nullptr ? mount->mount_point : Path();
}

VolumeClass volume_class(const Path& path, const MountTable& table) {
  const Mount* mount = table.find(path);
  if (mount == nullptr) return VolumeClass::internal;
  if (mount->is_network()) return VolumeClass::network;
  return drive_folder(mount->mount_point) ? VolumeClass::external : VolumeClass::internal;
}

std::optional<Path> drive_folder(const Path& path) {
  static const std::string user = login_name();
  for (const Path place : drive_places) {
    // The desktop mounts drives in a folder for each user.
    for (const Path& parent : {place / user, place}) {
      const std::optional<Path> rest = relative_below(path, parent);
      if (rest && !rest->empty()) return parent / *rest->begin();
    }
  }
  return std::nullopt;
}

bool is_drive_connected(const Path& path, const MountTable& table) {
  const std::optional<Path> drive = drive_folder(path);
  if (!drive || is_within(volume_key(path, table), *drive)) return true;
  std::error_code error;
  const bool is_empty = fs::is_empty(*drive, error);
  return error ? error != std::errc::no_such_file_or_directory : !is_empty;
}

std::optional<ResolvedPath> resolve_without_network(const Path& path, const MountTable& table) {
  if (!path.is_absolute()) return std::nullopt;
  std::deque<Path> rest(path.begin(), path.end());
  Path resolved;
  for (int links = 0; !rest.empty() && links <= max_links_followed;) {
    const Path part = rest.front();
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    const Path next = part == ".." ? resolved.parent_path() : resolved / part;
    // A share that is already mounted beneath an automount point can be looked at safely.
    if (is_automount_point(next, table) && is_automount_point(with_rest(next, rest), table)) {
      return ResolvedPath{with_rest(next, rest), true};
    }
    std::error_code error;
    const Path target = fs::read_symlink(next, error);
    if (error == std::errc::no_such_file_or_directory) return ResolvedPath{with_rest(next, rest)};
    if (error == std::errc::invalid_argument) {  // It is there, and no link.
      resolved = next;
    } else if (error) {
      return std::nullopt;
    } else {
      rest.insert(rest.begin(), target.begin(), target.end());
      ++links;
    }
  }
  return rest.empty() ? std::optional(ResolvedPath{resolved}) : std::nullopt;
}

}  // namespace vorlen::files

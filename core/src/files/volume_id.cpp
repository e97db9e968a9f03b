#include "files/volume_id.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <memory>

#include "base/text.h"
#include "files/dir.h"
#include "files/system_call.h"

namespace vorlen::files {
namespace {

using Probe = std::unique_ptr<blkid_struct_probe, decltype(&blkid_free_probe)>;

// The records that the device manager keeps hold at most a few kilobytes.
constexpr std::uint64_t record_limit = 64 * 1024;
// The link's form writes an unsafe character as four, "\x2f".
constexpr std::size_t longest_encoded = 4 * 64 + 1;

// Where the kernel's name for a file system is not the probe's. FUSE names no file system at all.
std::string probe_name(std::string_view type) {
  if (type == "msdos" || type == "umsdos") return "vfat";
  if (type == "ntfs3") return "ntfs";
  return type.starts_with("fuse") ? "" : std::string(type);
}

std::optional<std::string> encoded(const char* value) {
  std::array<char, longest_encoded> text{};
  if (blkid_encode_string(value, text.data(), text.size()) != 0 || text[0] == '\0') return {};
  return std::string(text.data());
}

// Looks for the file system `only`, or for any file system. Nothing found is no value; a device
// that could not be read is an error.
IoResult<std::optional<std::string>> probe(const Descriptor& device, const std::string& only) {
  const Probe found(blkid_new_probe(), blkid_free_probe);
  if (!found || blkid_probe_set_device(found.get(), device.fd(), 0, 0) != 0) {
    return fail(IoError::from_errno(EIO));
  }
  blkid_probe_enable_superblocks(found.get(), 1);
  blkid_probe_set_superblocks_flags(found.get(), BLKID_SUBLKS_UUID);
  if (only.empty()) {
    // A volume holds files; the members of arrays and encrypted containers are read elsewhere,
    // and some of them are looked for at the far end of the device.
    blkid_probe_filter_superblocks_usage(found.get(), BLKID_FLTR_ONLYIN, BLKID_USAGE_FILESYSTEM);
  } else {
    std::array<char*, 2> types = {const_cast<char*>(only.c_str()), nullptr};
    blkid_probe_filter_superblocks_type(found.get(), BLKID_FLTR_ONLYIN, types.data());
  }
  const int outcome = blkid_do_probe(found.get());
  if (outcome < 0) return fail(IoError::from_errno(EIO));
  const char* value = nullptr;
  if (outcome > 0 || blkid_probe_lookup_value(found.get(), "UUID", &value, nullptr) != 0) {
    return std::optional<std::string>();
  }
  return encoded(value);
}

IoResult<std::optional<std::string>> read_from_device(const Path& device, std::string_view type) {
  const Descriptor open(TRY(system_call({DiskOp::open, -1, device.native()}, [&] {
    return ::open(device.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  })));
  struct stat status{};
  if (::fstat(open.fd(), &status) != 0) return fail(IoError::last_os_error());
  if (!S_ISBLK(status.st_mode)) return std::optional<std::string>();
  // A file system that the probe knows by another name is looked for among all of them.
  if (const std::string named = probe_name(type); !named.empty()) {
    if (auto id = TRY(probe(open, named))) return id;
  }
  return probe(open, "");
}

// "E:ID_FS_UUID_ENC=1A2B-3C4D", a line of the record of the block device, for `key`.
std::optional<std::string> read_from_record(const Path& device, const Path& records,
                                            std::string_view key = "E:ID_FS_UUID_ENC=") {
  struct stat status{};
  if (::stat(device.c_str(), &status) != 0 || !S_ISBLK(status.st_mode)) return {};
  const Path record = records / ("b" + std::to_string(major(status.st_rdev)) + ":" +
                                 std::to_string(minor(status.st_rdev)));
  const std::string contents = read_text(record, record_limit).value_or("");
  for (const std::string_view line : text::split(contents, '\n')) {
    if (line.starts_with(key) && line.size() > key.size())
      return std::string(line.substr(key.size()));
  }
  return {};
}

// The record's form writes each unsafe byte as "\x20".
std::string decoded(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const std::optional<Bytes> byte = text.size() - at >= 4 && text.substr(at, 2) == "\\x"
                                          ? text::from_hex(text.substr(at + 2, 2))
                                          : std::nullopt;
    if (byte && byte->size() == 1) {
      out.push_back(static_cast<char>((*byte)[0]));
      at += 3;
    } else {
      out.push_back(text[at]);
    }
  }
  return out;
}

}  // namespace

// The device manager's record comes first: reading a device that no longer answers would hold up
// every reader of the mount table, and the record costs the device nothing.
std::optional<std::string> read_volume_id(const Path& device, std::string_view type,
                                          const Path& records) {
  if (std::optional<std::string> recorded = read_from_record(device, records)) return recorded;
  return read_from_device(device, type).value_or(std::nullopt);
}

std::optional<std::string> read_volume_label(const Path& device, const Path& records) {
  const std::optional<std::string> recorded =
      read_from_record(device, records, "E:ID_FS_LABEL_ENC=");
  return recorded ? std::optional(decoded(*recorded)) : std::nullopt;
}

}  // namespace vorlen::files

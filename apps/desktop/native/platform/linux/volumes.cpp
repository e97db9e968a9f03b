/*
 * Lists the user's mounted volumes, waits for mounts to change, describes a volume and ejects it.
 * Facts come from UDisks over the system bus or, when that fails, from sysfs. The `drive` of a
 * volume is thus a D-Bus object path in the first case and a sysfs path in the second. Ejecting
 * goes through UDisks alone, and starts by asking whether it knows the device.
 */
#include "native/platform/volumes.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>

#include <algorithm>

#include "base/text.h"
#include "files/paths.h"
#include "native/platform/linux/glib_support.h"

namespace vorlen::platform {
namespace {

using import::Bus;
using import::VolumeFacts;
using Variant = glib::Owned<GVariant>;

constexpr const char* block_interface = "org.freedesktop.UDisks2.Block";
constexpr const char* drive_interface = "org.freedesktop.UDisks2.Drive";
constexpr const char* filesystem_interface = "org.freedesktop.UDisks2.Filesystem";
constexpr int question_limit_ms = 5'000;
// Unmounting first writes out what is still cached, which can take long on a slow card, so it gets
// two minutes where a question gets five seconds.
constexpr int eject_limit_ms = 120'000;

// Keeps /dev/sdb1 on /media/user/CARD, and drops /dev/sda1 on /boot/efi. Mounts without a device
// under /dev, such as tmpfs or network shares, drop out as well.
bool is_users_volume(const files::Mount& mount) {
  constexpr std::array system_folders = {"/boot", "/dev", "/etc", "/snap", "/usr", "/var"};
  return mount.device.starts_with("/dev/") && mount.mount_point != "/" &&
         std::ranges::none_of(system_folders, [&](const char* folder) {
           return files::is_within(mount.mount_point, folder);
         });
}

// "sdb1", whichever link the device was mounted by.
std::string kernel_name(const std::string& device) {
  return files::canonical(device).value_or(device).filename();
}

// UDisks

std::string block_object(const std::string& device) {
  // D-Bus object paths allow no hyphen, and UDisks writes it as its hex code: dm-0 becomes dm_2d0.
  return "/org/freedesktop/UDisks2/block_devices/" +
         text::replace_all(kernel_name(device), "-", "_2d");
}

// The error's message includes its D-Bus name.
IoResult<Variant> call_udisks(const std::string& object, const char* interface, const char* method,
                              GVariant* floating_arguments, int limit_ms) {
  // Takes over the floating reference before the first return, so the arguments are freed on every
  // path.
  const Variant arguments(g_variant_ref_sink(floating_arguments));
  // GDBus treats a malformed path as a programming error and sets no GError, so it has to be
  // caught before the call.
  if (g_variant_is_object_path(object.c_str()) == 0) return fail(IoError::from_errno(EINVAL));
  GError* error = nullptr;
  const glib::Owned<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error));
  if (!bus) return fail(glib::take_error(error));
  // Connections from g_bus_get_sync end the process by default when the bus closes; losing UDisks
  // must not do that.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  Variant reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.UDisks2", object.c_str(),
                                            interface, method, arguments.get(), nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, limit_ms, nullptr, &error));
  if (!reply) return fail(glib::take_error(error));
  return reply;
}

IoResult<Variant> properties_of(const std::string& object, const char* interface) {
  const Variant reply = TRY(call_udisks(object, "org.freedesktop.DBus.Properties", "GetAll",
                                        g_variant_new("(s)", interface), question_limit_ms));
  // GetAll answers with a tuple whose one member is the dictionary. The child holds its own
  // reference and outlives the reply.
  return Variant(g_variant_get_child_value(reply.get(), 0));
}

// The "&" in the format borrows the text from the dictionary, and the returned string copies it. A
// missing key, another type and an empty text all give nullopt. Object paths need "&o", because
// "&s" does not match them.
std::optional<std::string> text_in(const Variant& properties, const char* key,
                                   const char* format = "&s") {
  const char* value = "";
  g_variant_lookup(properties.get(), key, format, &value);
  return *value != '\0' ? std::optional<std::string>(value) : std::nullopt;
}

bool flag_in(const Variant& properties, const char* key) {
  gboolean value = FALSE;
  g_variant_lookup(properties.get(), key, "b", &value);
  return value != FALSE;
}

IoResult<VolumeFacts> facts_from_udisks(const files::Mount& mount) {
  const Variant block = TRY(properties_of(block_object(mount.device), block_interface));
  // A missing drive becomes "/", the path that UDisks itself uses for none, so one test below
  // covers both.
  VolumeFacts facts{mount.mount_point, mount.device, text_in(block, "Drive", "&o").value_or("/"),
                    text_in(block, "IdUUID"), text_in(block, "IdLabel")};
  if (guint64 size = 0; g_variant_lookup(block.get(), "Size", "t", &size) != 0) {
    facts.size_bytes = size;
  }
  if (facts.drive == "/") return facts;  // A disk image, or another device without a drive.

  const Variant drive = TRY(properties_of(facts.drive, drive_interface));
  const std::optional<std::string> bus = text_in(drive, "ConnectionBus");
  if (bus == "usb") facts.bus = Bus::usb;
  // Comes after the USB test so that it wins: a card in a USB reader has the bus "usb" but media
  // such as "flash_sdhc", and counts as secure_digital.
  if (bus == "sdio" || text_in(drive, "Media").value_or("").starts_with("flash_sd")) {
    facts.bus = Bus::secure_digital;
  }
  // Needs the final bus, since a card counts as removable even if its drive does not say so.
  facts.removable = flag_in(drive, "MediaRemovable") || facts.bus == Bus::secure_digital;
  return facts;
}

// Without UDisks

std::string sysfs_value(const Path& file) {
  return std::string(text::trim(files::read_text(file).value_or("")));
}

IoResult<VolumeFacts> facts_from_sysfs(const files::Mount& mount) {
  constexpr std::uint64_t sector_bytes = 512;
  // The entry in /sys/class/block is a link. Resolved, a partition's folder lies inside its
  // disk's, as in block/sdb/sdb1, which makes the parent the disk; only partitions have a
  // "partition" file.
  const Path volume = TRY(files::canonical(Path("/sys/class/block") / kernel_name(mount.device)));
  const Path disk = files::stat_path(volume / "partition") ? volume.parent_path() : volume;
  VolumeFacts facts{mount.mount_point, mount.device, disk, files::volume_id(mount)};
  if (const auto sectors = text::parse_integer<std::uint64_t>(sysfs_value(volume / "size"))) {
    // sysfs counts in units of 512 bytes whatever the device's own sector size: 2048 gives
    // 1,048,576 bytes.
    facts.size_bytes = *sectors * sector_bytes;
  }
  if (text::contains(disk.native(), "/usb")) facts.bus = Bus::usb;
  if (sysfs_value(disk / "device/type") == "SD") facts.bus = Bus::secure_digital;
  facts.removable = sysfs_value(disk / "removable") == "1" || facts.bus == Bus::secure_digital;
  return facts;
}

class SystemVolumes final : public Volumes {
 public:
  std::optional<std::vector<files::Mount>> mounted() const override {
    std::vector<files::Mount> mounts = files::read_mount_table().mounts;
    // A running system has at least its root mounted, so an empty table means that it could not be
    // read. An empty list after the filter means that the user has no volumes mounted.
    if (mounts.empty()) return std::nullopt;
    std::erase_if(mounts, std::not_fn(is_users_volume));
    return mounts;
  }

  bool wait_for_change(Duration limit) override {
    // The kernel signals a changed mount table as POLLPRI and remembers per open descriptor what
    // was reported. Keeping mountinfo_ open between calls thus catches a change that falls between
    // two waits. A limit under a millisecond becomes 0 and returns at once; a failed poll counts
    // as no change.
    pollfd watched{mountinfo_.fd(), POLLPRI, 0};
    return ::poll(&watched, 1, static_cast<int>(limit / std::chrono::milliseconds(1))) > 0;
  }

  std::optional<VolumeFacts> read_facts(const files::Mount& mount) const override {
    std::optional<VolumeFacts> facts = facts_from_udisks(mount).ok();
    return facts ? facts : facts_from_sysfs(mount).ok();
  }

  // GIO's monitor tells from the main loop, where it is made; the desktop's own monitor passes on
  // each unmount that a program asked it for, such as the file manager's eject.
  void on_unmount_asked(std::function<void(const Path& mount_point)> told) override {
    glib::post([told = std::move(told)]() mutable {
      GVolumeMonitor* monitor = g_volume_monitor_get();  // Kept for as long as the process runs.
      glib::connect(monitor, "mount-pre-unmount",
                    [told = std::move(told)](GVolumeMonitor*, GMount* mount) {
                      const glib::Owned<GFile> root(g_mount_get_root(mount));
                      const glib::Owned<char> path(g_file_get_path(root.get()));
                      // A mount without a local path, such as some network shares, gives null and
                      // is not reported.
                      if (path) told(Path(path.get()));
                    });
    });
  }

  Ejection eject(const VolumeFacts& volume) override {
    // Makes new arguments for each call, as call_udisks consumes the ones it is given.
    const auto no_options = [] { return g_variant_new("(a{sv})", nullptr); };
    const std::string block = block_object(volume.device);
    if (!properties_of(block, block_interface)) return Ejection::unsupported;
    const IoResult<Variant> unmounted =
        call_udisks(block, filesystem_interface, "Unmount", no_options(), eject_limit_ms);
    if (!unmounted) {
      // Lower case lets one test match both the error name DeviceBusy and a text such as "target
      // is busy".
      const bool is_busy = text::contains(text::ascii_lower(unmounted.error().message), "busy");
      return is_busy ? Ejection::in_use : Ejection::failed;
    }
    // Unmounted, it is safe to pull; not every reader can eject as well.
    (void)call_udisks(volume.drive, drive_interface, "Eject", no_options(), eject_limit_ms);
    return Ejection::ejected;
  }

 private:
  files::Descriptor mountinfo_{::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)};
};

}  // namespace

std::shared_ptr<Volumes> native_volumes() {
  return std::make_shared<SystemVolumes>();
}

}  // namespace vorlen::platform

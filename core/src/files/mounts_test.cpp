#include "files/mounts.h"

#include <gmock/gmock.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "files/identity.h"
#include "files/labels.h"
#include "files/name_rules.h"
#include "files/overlap.h"
#include "files/volume_id.h"
#include "testing/loop_device.h"
#include "testing/must.h"
#include "testing/own_mount.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

namespace vorlen::files {
namespace {

using testing::must;

const MountTable table = MountTable::parse(
    "1 0 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n"
    "2 1 8:2 / /home rw - btrfs /dev/sda2 rw\n"
    "3 1 8:17 / /run/media/EOS\\040DIGITAL rw - exfat /dev/sdb1 rw\n"
    "a line that makes no sense\n"
    "4 1 0:40 / /srv/nas rw - autofs systemd-1 rw\n"
    "5 4 0:41 / /srv/nas rw - cifs //nas/Photos rw\n"
    "6 1 0:42 / /srv/again rw - cifs //10.0.0.2/photos/2024 rw\n"
    "7 1 0:43 / /srv/ssh rw - fuse.sshfs me@host:/data rw\n"
    "8 1 0:44 / /tmp/vorlen-share rw - fuse.share share rw\n");

TEST(Mounts, ClassifyAndNameTheVolumeOfAPath) {
  struct Case {
    Path path;
    Path key;
    VolumeClass kind;
    std::string_view breadcrumb;
  };
  const std::vector<Case> cases = {
      {"/homework/a", "/", VolumeClass::internal, R"(["Internal disk","homework","a"])"},
      {"/home/ann/Pictures", "/home", VolumeClass::internal, R"(["Home","Pictures"])"},
      {"/run/media/EOS DIGITAL/DCIM", "/run/media/EOS DIGITAL", VolumeClass::external,
       R"(["EOS DIGITAL","DCIM"])"},
      {"/srv/nas/x", "/srv/nas", VolumeClass::network, R"(["nas","x"])"},
      {"/srv/ssh", "/srv/ssh", VolumeClass::network, R"(["ssh"])"},
      // A share that its own program serves is named for itself, wherever it mounts.
      {"/tmp/vorlen-share/2024", "/tmp/vorlen-share", VolumeClass::internal,
       R"(["vorlen-share","2024"])"},
  };
  for (const Case& expected : cases) {
    EXPECT_EQ(volume_key(expected.path, table), expected.key);
    EXPECT_EQ(volume_class(expected.path, table), expected.kind) << expected.path;
    EXPECT_EQ(json::write(source_location(expected.path, "/home/ann", table)), expected.breadcrumb);
  }
  EXPECT_EQ(volume_key("/a", {}), "");
  EXPECT_EQ(drive_label("/home/ann", table), std::nullopt);
  EXPECT_EQ(must(drive_label("/mnt/Unplugged disk/2024", table)).text(), "Unplugged disk");
  EXPECT_FALSE(is_drive_connected("/mnt/Unplugged disk/2024", table));
  EXPECT_TRUE(is_drive_connected("/run/media/EOS DIGITAL/gone", table));
}

TEST(Mounts, OneShareMountedTwiceOverlapsItself) {
  EXPECT_TRUE(overlaps_only_by_share("/srv/nas/2024/May", "/srv/again", table));
  EXPECT_FALSE(copy_destination_overlaps_source("/srv/nas/2023", "/srv/again", table));
}

TEST(Mounts, ResolvingFollowsDanglingLinksButStopsAtAnAutomount) {
  const testing::TempDir temp;
  std::filesystem::create_symlink("auto/../auto/share", temp / "link");
  std::filesystem::create_symlink("loop", temp / "loop");
  temp.dir("auto");
  const ResolvedPath plain = must(resolve_without_network(temp / "link/a", {}));
  EXPECT_EQ(plain.path, temp / "auto/share/a");
  EXPECT_FALSE(plain.stopped_at_automount);
  EXPECT_TRUE(must(resolve_without_network(temp / "link/a", {{{"", temp / "auto", "autofs"}}}))
                  .stopped_at_automount);
  EXPECT_FALSE(resolve_without_network(temp / "loop", {}));
}

// A volume is known by the id that its device bears, whatever links the system made: two devices
// that bear one id both have it and are told apart by their number, a second mount of one device
// is that device again, and another volume in the same device is read afresh.
TEST(Mounts, AVolumeIsKnownByTheIdThatItsDeviceBears) {
  const testing::TempDir temp;
  const std::string shared = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
  const std::string other = "1b2c3d4e-5f60-7182-93a4-b5c6d7e8f901";
  std::string why_not;
  std::vector<testing::LoopDevice> devices;
  std::vector<std::optional<testing::OwnMount>> mounts;
  for (const auto& [name, id] : {std::pair("card", shared), {"copy", shared}, {"other", other}}) {
    const Path image = temp / (std::string(name) + ".img");
    if (!testing::make_ext4(image, id)) GTEST_SKIP() << "skipped, since it lacks mkfs.ext4";
    auto device = testing::LoopDevice::attach(image, why_not);
    temp.dir(name);
    auto mount = device ? testing::OwnMount::device(device->path(), "ext4", temp / name, why_not)
                        : std::nullopt;
    if (!mount) GTEST_SKIP() << "skipped, since it cannot mount a volume: " << why_not;
    devices.push_back(std::move(*device));
    mounts.push_back(std::move(mount));
  }
  temp.dir("again");
  mounts.push_back(testing::OwnMount::bind(temp / "card", temp / "again", why_not));

  const auto mounted = [&](const char* name) {
    const MountTable table = system_mount_table();
    const Mount* found = table.find(temp / name);
    return found != nullptr && found->mount_point == temp / name ? *found : Mount{};
  };
  EXPECT_EQ(mounted("card").uuid, shared);
  EXPECT_EQ(mounted("copy").uuid, shared);
  EXPECT_EQ(mounted("other").uuid, other);
  EXPECT_NE(mounted("card").device_number, mounted("copy").device_number);
  EXPECT_EQ(std::tuple(mounted("again").uuid, mounted("again").device_number),
            std::tuple(std::optional(shared), mounted("card").device_number));

  // Taken out and another put in its place, as a card in its reader.
  mounts[2].reset();
  const std::string swapped = "2c3d4e5f-6071-8293-a4b5-c6d7e8f90a1b";
  ASSERT_TRUE(testing::make_ext4(devices[2].path(), swapped));
  mounts[2].emplace(
      must(testing::OwnMount::device(devices[2].path(), "ext4", temp / "other", why_not)));
  EXPECT_EQ(mounted("other").uuid, swapped);
}

// FAT and exFAT bear their serial number, written as the system's links write it, whichever way the
// file system was mounted.
TEST(Mounts, ACardBearsItsSerialNumber) {
  const testing::TempDir temp;
  const std::string image = testing::quoted(temp / "card.img");
  if (!testing::run("truncate -s 8M " + image) || !testing::run("mkfs.exfat " + image) ||
      !testing::run("tune.exfat -I 0x1a2b3c4d " + image)) {
    GTEST_SKIP() << "skipped, since it lacks the exFAT tools";
  }
  std::string why_not;
  const auto device = testing::LoopDevice::attach(temp / "card.img", why_not);
  if (!device) GTEST_SKIP() << "skipped, since " << why_not;
  for (const char* type : {"exfat", "fuseblk", "vfat"}) {
    EXPECT_EQ(read_volume_id(device->path(), type, temp / "records"), "1A2B-3C4D") << type;
  }
  // Where the device manager recorded the device, the device itself is not read: one that no longer
  // answers would hold up every reader of the mount table.
  struct stat node{};
  ASSERT_EQ(::stat(device->path().c_str(), &node), 0);
  temp.write(
      "records/b" + std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev)),
      "E:ID_FS_UUID_ENC=0000-0001\n");
  EXPECT_EQ(read_volume_id(device->path(), "exfat", temp / "records"), "0000-0001");
}

// Where this process may not read a device, the device manager's record of it tells its id.
TEST(Mounts, AnUnreadableDeviceHasTheIdThatWasRecordedOfIt) {
  const testing::TempDir temp;
  // A block device that no driver answers for.
  const Path node = temp / "node";
  if (mknod(node.c_str(), S_IFBLK | 0600, makedev(240, 7)) != 0) {
    GTEST_SKIP() << "skipped, since it may not make a device node";
  }
  EXPECT_EQ(read_volume_id(node, "exfat", temp / "records"), std::nullopt);
  temp.write("records/b240:7",
             "S:disk/by-uuid/1A2B-3C4D\nE:ID_FS_TYPE=exfat\n"
             "E:ID_FS_UUID=1A2B-3C4D\nE:ID_FS_UUID_ENC=1A2B-3C4D\nG:systemd\n");
  EXPECT_EQ(read_volume_id(node, "exfat", temp / "records"), "1A2B-3C4D");
  EXPECT_EQ(read_volume_id(temp / "gone", "exfat", temp / "records"), std::nullopt);

  // Its name, as the record writes it, for a drive mounted where the desktop does not.
  EXPECT_EQ(read_volume_label(node, temp / "records"), std::nullopt);
  temp.write("records/b240:7", "E:ID_FS_LABEL=EOS_DIGITAL\nE:ID_FS_LABEL_ENC=EOS\\x20DIGITAL\n");
  EXPECT_EQ(read_volume_label(node, temp / "records"), "EOS DIGITAL");
}

TEST(Identity, SurvivesReplugging) {
  const SourceIdentity disk{"uuid", 1, 7, 100};
  EXPECT_TRUE(disk.same_as({"uuid", 2, 7}));
  EXPECT_FALSE(disk.same_as({"uuid", 1, 7, 101})) << "a new folder on a reused inode";
  EXPECT_FALSE(disk.same_as({std::nullopt, 1, 7, 100}));
  EXPECT_FALSE((SourceIdentity{std::nullopt, 1, 7}.same_as({std::nullopt, 2, 7})));

  // The same card in two places, with other inode numbers each time.
  const testing::TempDir temp;
  const MountTable cards = {
      {{"a", temp / "first", "exfat", "1A2B"}, {"b", temp / "second", "exfat", "1A2B"}}};
  const auto identity = [&](const Path& path) {
    return must(SourceIdentity::of_dir(temp.dir(path), cards));
  };
  EXPECT_TRUE(identity("first/DCIM").same_as(identity("second/DCIM")));
  EXPECT_FALSE(identity("first/DCIM").same_as(identity("first/MISC")));
  EXPECT_EQ(name_rules(temp.dir("first"), cards), NameRules{.case_insensitive = true});
}

TEST(NameRules, AreLookedUpOnAnUnknownFileSystem) {
  const testing::TempDir temp;
  temp.write("2024", "");
  EXPECT_EQ(name_rules(temp.dir(), {}), std::nullopt);
  temp.write("a.jpg", "");
  EXPECT_EQ(name_rules(temp.dir(), {}), NameRules{});
}

TEST(Labels, AreNeverPaths) {
  const std::vector<std::string> unfit = {"",     " ",   ".",    "..",      "a/b",
                                          "a\\b", "C:x", "a\tb", "a\u0085", std::string(256, 'a')};
  for (const std::string& text : unfit) EXPECT_FALSE(DisplayLabel::of(text)) << text;
  EXPECT_EQ(must(DisplayLabel::from_name("a\\b\n\xFF")).text(), "a_b_\uFFFD");
  EXPECT_EQ(must(DisplayLabel::from_name(std::string(254, 'a') + "é")).text().size(), 254);
  EXPECT_EQ(json::write(label_parts("/home/Pictures/ /Trip 2024/")), R"(["Pictures","Trip 2024"])");
  EXPECT_THAT(label_parts("/"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace vorlen::files

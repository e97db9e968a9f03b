#include "files/mounts.h"

#include <gmock/gmock.h>

#include "files/identity.h"
#include "files/labels.h"
#include "files/name_rules.h"
#include "files/overlap.h"
#include "testing/must.h"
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
    "7 1 0:43 / /srv/ssh rw - fuse.sshfs me@host:/data rw\n");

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

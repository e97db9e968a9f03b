/*
 * Exercises the pack folder against a real temporary directory and a loopback server that stands
 * in for the update host. The download tests serve an archive, pin its size and digest or those of
 * another one, and then look at both the returned error and what is left on disk. The folder tests
 * build trees, links and records by hand to reach the limits of shape and size. Each test, or each
 * case of a table, uses a new folder, so no state on disk passes from one to the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "base/hash.h"
#include "native/net/http.h"
#include "native/sample/pack/pack_root.h"
#include "testing/loopback_server.h"
#include "testing/must.h"
#include "testing/sample_pack.h"
#include "testing/temp_dir.h"

namespace vorlen::sample_ipc::pack {
namespace {

using testing::LoopbackServer;
using testing::must;
using testing::PackEntry;
using testing::TempDir;
namespace fs = std::filesystem;

// Built on first use and then shared, so tests can call it freely and compare sizes against the
// same bytes.
const std::string& good_zip() {
  static const std::string bytes = testing::zip_of(testing::sample_pack_entries());
  return bytes;
}

// Serves one archive as the update host would.
class PackHost {
 public:
  // The handler reads body_ through `this`, so a host must stay where it was constructed. The type
  // and status are captured by value because the parameters are gone by the time a request
  // arrives.
  explicit PackHost(std::string body, std::string type = "application/zip", int status = 200)
      : body_(std::move(body)), server_([this, type, status](const LoopbackServer::Request&) {
          return LoopbackServer::Response{status, body_, {{"Content-Type", type}}};
        }) {
    // The pins name an https host, so requests for it have to be routed to the local server before
    // a download starts.
    net::route_to_loopback(server_.port(), server_.authority());
  }

  // The pins of `body`, or of `pinned_body` when the build pins another archive.
  Pinned pinned(const std::optional<std::string>& pinned_body = std::nullopt) const {
    // value_or returns a new string; binding it to a const reference keeps it alive until the
    // function returns.
    const std::string& bytes = pinned_body.value_or(body_);
    return {"https://updates.vorlen.test/samples/1/sample-pack-v1.zip", bytes.size(),
            sha256_hex(ByteView(bytes))};
  }

 private:
  // Declared before server_, so it exists before the server can answer and is destroyed after the
  // server.
  std::string body_;
  LoopbackServer server_;
};

// The order of the members matters: pack opens a path inside temp, and is destroyed before it. The
// `data` folder does not exist at first, so each use also covers its creation by open().
struct Folder {
  TempDir temp;
  PackRoot pack = must(PackRoot::open(temp / "data"));

  Path samples() const { return temp / "data/samples"; }
  // True when neither working folder of a download is left, which is expected after failures as
  // much as after success.
  bool clean() const {
    return !fs::exists(samples() / ".sample-staging") &&
           !fs::exists(samples() / ".sample-replaced");
  }
};

PackResult<void> download(const PackRoot& pack, const Pinned& pinned, bool replace = false) {
  return pack.download(pinned, replace, CancellationToken(), nullptr);
}

TEST(SamplePackDownload, InstallsAVerifiedPackAndReplacesItOnlyWhenAsked) {
  PackHost host(good_zip());
  Folder folder;
  std::vector<std::uint64_t> progress;
  ASSERT_TRUE(folder.pack.download(host.pinned(), false, CancellationToken(),
                                   [&](std::uint64_t received) { progress.push_back(received); }));
  // The last report must cover the whole archive, not just the piece before the end.
  EXPECT_EQ(progress.back(), good_zip().size());
  EXPECT_TRUE(folder.clean());
  EXPECT_TRUE(must(folder.pack.check()));
  EXPECT_TRUE(must(folder.pack.reusable()));
  // 76 photos and the manifest.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.samples() / "1"), {}), 77);

  // An installed pack is refused without `replace` even though the archive is the same and valid.
  const PackResult<void> again = download(folder.pack, host.pinned());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind, Error::Kind::unsafe);
  ASSERT_TRUE(download(folder.pack, host.pinned(), true));
  EXPECT_TRUE(folder.clean());
  EXPECT_TRUE(must(folder.pack.reusable()));

  // A missing photo makes the pack not reusable, but this is a plain answer and not an error, or
  // must() would fail here.
  fs::remove(folder.samples() / "1/VRN_0007.jpg");
  EXPECT_FALSE(must(folder.pack.reusable()));
}

// One way to damage a good archive: `spoil` edits the entries before zipping, and the optional
// `patch` edits the finished bytes, for damage that the zip writer would not produce.
struct Spoiled {
  std::string what;
  std::function<void(std::vector<PackEntry>&)> spoil;
  std::function<void(std::string&)> patch = nullptr;  // Of the archive's bytes.
  std::string_view message = {};                      // Where the kind alone would not tell.
};

// The archive cannot be made with a name twice, so a name of the same length is renamed after.
void rename_in(std::string& bytes, std::string_view from, std::string_view to) {
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at)) {
    bytes.replace(at, from.size(), to);
  }
}

// The pins are taken from the spoiled archive itself, so its size and digest match and the refusal
// has to come from looking inside it.
TEST(SamplePackDownload, RefusesEveryArchiveThatIsNotThePack) {
  const std::vector<Spoiled> cases = {
      {"an entry that escapes its folder",
       [](auto& entries) { entries[5].name = "sample-pack-v1/../VRN_0005.jpg"; }},
      {"an entry outside the folder", [](auto& entries) { entries[5].name = "VRN_0005.jpg"; }},
      {"an entry in a subfolder",
       [](auto& entries) { entries[5].name = "sample-pack-v1/more/VRN_0005.jpg"; }},
      {"a name in upper case",
       [](auto& entries) { entries[5].name = "sample-pack-v1/VRN_0005.JPG"; }},
      {"the folder itself", [](auto& entries) { entries[5] = {"sample-pack-v1/", ""}; }},
      {"a symbolic link", [](auto& entries) { entries[5].unix_mode = 0120777; }},
      {"a name twice", [](auto& entries) { entries[5].name = "sample-pack-v1/VRN_0006.jpX"; },
       [](std::string& bytes) { rename_in(bytes, "VRN_0006.jpX", "VRN_0006.jpg"); }},
      {"one entry less", [](auto& entries) { entries.pop_back(); }},
      {"one entry more",
       [](auto& entries) { entries.push_back({"sample-pack-v1/VRN_9999.jpg", "x"}); }},
      {"a photo unlike its manifest", [](auto& entries) { entries[9].contents += "x"; }},
      {"a zip bomb",
       [](auto& entries) {
         // Sets 4,194,304 zeros on each entry after the first. With 76 photos that is 304 MiB
         // unpacked, from an archive that compresses to very little.
         for (std::size_t i = 1; i < entries.size(); ++i) entries[i].zeros = 4 << 20;
       },
       nullptr, "the pack unpacks too large"},
  };
  for (const Spoiled& spoiled : cases) {
    std::vector<PackEntry> entries = testing::sample_pack_entries();
    spoiled.spoil(entries);
    std::string archive = testing::zip_of(entries);
    if (spoiled.patch) spoiled.patch(archive);
    PackHost host(archive);
    Folder folder;
    const PackResult<void> downloaded = download(folder.pack, host.pinned());
    ASSERT_FALSE(downloaded) << spoiled.what;
    EXPECT_EQ(downloaded.error().kind, Error::Kind::mismatch) << spoiled.what;
    // Every case here ends in `mismatch`, so only the text shows that the size limit was what
    // stopped this one.
    if (!spoiled.message.empty()) {
      EXPECT_EQ(downloaded.error().message, spoiled.message);
    }
    EXPECT_TRUE(folder.clean()) << spoiled.what;
    // False, and not an error, means that no part of the refused pack was installed.
    EXPECT_FALSE(must(folder.pack.check())) << spoiled.what;
  }
}

// The reverse of the test above: the pins stay those of the good archive while the answer varies.
// Only an error status is reported as `http` with the flag set; a redirect counts as a mismatch,
// as do a wrong type, length or digest. The content type is compared with its case.
TEST(SamplePackDownload, TrustsOnlyThePinnedBytesFromAZipAnswer) {
  struct Answer {
    std::string what;
    std::string body;
    std::string type;
    int status;
    Error::Kind kind;
    bool http_status = false;
  };
  // A well-formed zip with other contents, so being readable as an archive is not enough to pass.
  const std::string other = testing::zip_of([] {
    auto entries = testing::sample_pack_entries();
    entries[3].contents[20] ^= 1;
    entries[0].contents = testing::manifest_of({});  // Any other archive.
    return entries;
  }());
  const std::vector<Answer> answers = {
      {"a wrong digest", other, "application/zip", 200, Error::Kind::mismatch},
      {"one byte more", good_zip() + "x", "application/zip", 200, Error::Kind::mismatch},
      {"one byte less", good_zip().substr(1), "application/zip", 200, Error::Kind::mismatch},
      {"another type", good_zip(), "application/octet-stream", 200, Error::Kind::mismatch},
      {"the type in capitals", good_zip(), "Application/Zip", 200, Error::Kind::mismatch},
      {"a redirect", "", "text/html", 302, Error::Kind::mismatch},
      {"not found", "", "application/zip", 404, Error::Kind::http, true},
      {"a server error", "oops", "text/plain", 500, Error::Kind::http, true},
  };
  for (const Answer& answer : answers) {
    PackHost host(answer.body, answer.type, answer.status);
    Folder folder;
    const PackResult<void> downloaded = download(folder.pack, host.pinned(good_zip()));
    ASSERT_FALSE(downloaded) << answer.what;
    EXPECT_EQ(downloaded.error().kind, answer.kind) << answer.what;
    EXPECT_EQ(downloaded.error().http_status, answer.http_status) << answer.what;
    EXPECT_TRUE(folder.clean()) << answer.what;
  }

  // Parameters after the type are allowed, although the type itself must match exactly.
  PackHost parameters(good_zip(), "application/zip; charset=binary");
  Folder folder;
  EXPECT_TRUE(download(folder.pack, parameters.pinned()));
}

// The folder above the build that holds the script, if the tests run from within the tree.
std::optional<Path> pack_script() {
  // Climbs from the working directory and stops when only the root is left, so the root itself is
  // not searched.
  for (Path folder = fs::current_path(); folder.has_relative_path();
       folder = folder.parent_path()) {
    if (fs::exists(folder / "scripts/sample-pack")) return folder / "scripts/sample-pack";
  }
  return std::nullopt;
}

// Holds the packing script and the downloader to the same format: the archive that the script
// makes must install and verify. It is skipped where the script cannot be found.
TEST(SamplePackDownload, TakesThePackThatTheScriptBuilds) {
  const std::optional<Path> script = pack_script();
  if (!script) GTEST_SKIP() << "scripts/sample-pack is not above the build";
  TempDir temp;
  for (const PackEntry& entry : testing::sample_pack_entries()) {
    if (entry.name.ends_with(".jpg")) {
      // The last eight characters are the number and extension, so VRN_0005.jpg is handed over as
      // IMG_0005.jpg and the script has to produce the pack's own names.
      temp.write(Path("photos") / ("IMG_" + entry.name.substr(entry.name.size() - 8)),
                 entry.contents);
    }
  }
  const std::string command = script->native() + " " + (temp / "photos").native() + " " +
                              (temp / "pack.zip").native() + " > " + (temp / "pins").native();
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string pins = temp.read("pins");
  const std::string bytes = temp.read("pack.zip");
  // The output is compared in full, so an extra line or a changed key in what the script prints
  // fails the test.
  EXPECT_EQ(pins, "sample_pack_bytes=" + std::to_string(bytes.size()) +
                      "\nsample_pack_sha256=" + sha256_hex(ByteView(bytes)) + "\n");

  PackHost host(bytes);
  Folder folder;
  ASSERT_TRUE(download(folder.pack, host.pinned()));
  EXPECT_TRUE(folder.pack.verify_photos(photo_count));
}

TEST(SamplePackDownload, StopsWhenCancelled) {
  PackHost host(good_zip());
  Folder folder;
  const CancellationToken cancel;
  // Cancelled before the download begins, with a valid archive on offer, so cancellation is the
  // only reason to fail.
  cancel.cancel();
  const PackResult<void> downloaded = folder.pack.download(host.pinned(), false, cancel, nullptr);
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().kind, Error::Kind::cancelled);
  EXPECT_TRUE(folder.clean());
}

TEST(SamplePackFolder, SettlesAnInterruptedReplacement) {
  PackHost host(good_zip());
  Folder folder;
  ASSERT_TRUE(download(folder.pack, host.pinned()));

  // The old pack was moved aside and the new one never arrived: the old one comes back.
  fs::rename(folder.samples() / "1", folder.samples() / ".sample-replaced");
  ASSERT_TRUE(folder.pack.recover_replaced(photo_count));
  EXPECT_TRUE(folder.clean());
  EXPECT_TRUE(must(folder.pack.reusable()));

  // Both are there and the new one is whole: the old one goes.
  fs::copy(folder.samples() / "1", folder.samples() / ".sample-replaced");
  ASSERT_TRUE(folder.pack.recover_replaced(photo_count));
  EXPECT_TRUE(folder.clean());
  EXPECT_TRUE(must(folder.pack.reusable()));
}

TEST(SamplePackFolder, TouchesNoTreeOfAnUnknownShape) {
  Folder folder;
  const Path installed = folder.samples() / "1";
  // With the pack folder at depth 0, `d` is at depth 4, the deepest allowed. Adding `e` makes
  // depth 5, which is refused although it is empty.
  fs::create_directories(installed / "a/b/c/d");
  folder.temp.write(installed / "a/b/c/d/photo", "x");
  EXPECT_TRUE(must(folder.pack.check()));
  fs::create_directories(installed / "a/b/c/d/e");
  EXPECT_EQ(folder.pack.check().error().kind, Error::Kind::unsafe);
  fs::remove(installed / "a/b/c/d/e");

  // The link is neither a folder nor a regular file, so the walk refuses the tree. The photo must
  // survive, since nothing may be deleted before the walk has ended.
  fs::create_symlink("/", installed / "a/link");
  EXPECT_EQ(folder.pack.remove().error().kind, Error::Kind::unsafe);
  EXPECT_TRUE(fs::exists(installed / "a/b/c/d/photo"));
  fs::remove(installed / "a/link");

  // The folders a, b, c and d and the photo make five entries, and 507 more reach the limit of 512
  // exactly.
  for (int i = 0; i < 507; ++i) folder.temp.write(installed / std::to_string(i), "");
  EXPECT_TRUE(must(folder.pack.check()));  // 512 entries in all.
  folder.temp.write(installed / "one more", "");
  EXPECT_EQ(folder.pack.check().error().kind, Error::Kind::unsafe);
  fs::remove(installed / "one more");
  EXPECT_TRUE(folder.pack.remove());
  EXPECT_FALSE(fs::exists(installed));

  // The target does not exist, so a lookup that followed the link would report no pack at all. The
  // expected error shows that the link itself was seen, by both check() and delete_child().
  fs::create_symlink(folder.temp / "elsewhere", installed);
  EXPECT_EQ(folder.pack.check().error().kind, Error::Kind::unsafe);
  EXPECT_EQ(folder.pack.delete_child("1").error().kind, Error::Kind::unsafe);
  EXPECT_TRUE(folder.pack.delete_child("missing"));
}

TEST(SamplePackFolder, RefusesASamplesFolderThatIsNotOne) {
  TempDir temp;
  // A regular file takes the name, so open() must refuse it rather than replace it.
  temp.write("data/samples", "");
  EXPECT_EQ(PackRoot::open(temp / "data").error().kind, Error::Kind::unsafe);
}

TEST(SamplePackOwners, RecordWhichLibrariesUseThePack) {
  Folder folder;
  const PackRoot& pack = folder.pack;
  EXPECT_TRUE(must(pack.owners()).empty());
  ASSERT_TRUE(pack.claim_owner("/a/catalog.db", "r1"));
  ASSERT_TRUE(pack.claim_owner("/b//catalog.db", std::nullopt));
  // The paths compare equal component by component, so this claim is already recorded and the file
  // keeps the double slash.
  ASSERT_TRUE(pack.claim_owner("/b/catalog.db", std::nullopt));  // Written as it was.
  // The new uid replaces r1, and the entry moves behind the other library, as the expected text
  // shows.
  ASSERT_TRUE(pack.claim_owner("/a/catalog.db", "r2"));
  EXPECT_EQ(folder.temp.read("data/samples/owner.json"),
            R"([{"catalog":"/b//catalog.db","root_uid":null},)"
            R"({"catalog":"/a/catalog.db","root_uid":"r2"}])");
  // True because /b still owns the pack; the next release empties the list, answers false and
  // deletes the record.
  EXPECT_TRUE(must(pack.release_owner("/a/catalog.db")));
  EXPECT_FALSE(must(pack.release_owner("/b/catalog.db")));
  EXPECT_FALSE(fs::exists(folder.samples() / "owner.json"));

  // The single-object form, with the optional root_uid left out.
  folder.temp.write("data/samples/owner.json", R"({"catalog":"/c/catalog.db"} )");
  EXPECT_EQ(must(pack.owners()), (Owners{{"/c/catalog.db", std::nullopt}}));
  // An unknown key is an error, because the record is declared strict.
  folder.temp.write("data/samples/owner.json", R"([{"catalog":"/c","extra":1}])");
  EXPECT_EQ(pack.owners().error().kind, Error::Kind::json);
  // One byte over the limit. Blank text would fail as `json` if it were parsed, so `unsafe` shows
  // that the size was tested first.
  folder.temp.write("data/samples/owner.json", std::string(65'537, ' '));
  EXPECT_EQ(pack.owners().error().kind, Error::Kind::unsafe);
}

TEST(SamplePackOwners, KeepTheRemovalMarkerAsAFile) {
  Folder folder;
  EXPECT_FALSE(folder.pack.removal_pending());
  ASSERT_TRUE(folder.pack.tombstone(false));
  EXPECT_TRUE(folder.pack.removal_pending());
  // The marker already exists, so creating it again fails, while clearing it twice below succeeds
  // both times.
  EXPECT_EQ(folder.pack.tombstone(false).error().kind, Error::Kind::io);
  ASSERT_TRUE(folder.pack.tombstone(true));
  ASSERT_TRUE(folder.pack.tombstone(true));
  // Only a regular file counts as the marker, so a folder of that name does not signal a pending
  // removal.
  fs::create_directory(folder.samples() / "remove-pending");
  EXPECT_FALSE(folder.pack.removal_pending());
}

}  // namespace
}  // namespace vorlen::sample_ipc::pack
